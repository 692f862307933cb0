// Writes the path it was started as and its arguments, one per line, to the
// file named by KW_PROBE_OUT: shows how a launcher read a desktop entry.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char *argv[])
{
    const char *out = std::getenv("KW_PROBE_OUT");
    if (!out)
        return 2;
    // Written aside and renamed, so a reader never sees half of it.
    const std::string part = std::string(out) + ".part";
    std::FILE *f = std::fopen(part.c_str(), "w");
    if (!f)
        return 2;
    for (int i = 0; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    if (std::fclose(f) != 0)
        return 2;
    return std::rename(part.c_str(), out) == 0 ? 0 : 2;
}
