// Stands in for the notifier: with --stay it keeps running (in use), with
// --stay-for <ms> it runs that long, as a notifier that is closing;
// otherwise it writes its folder and arguments, one per line, to
// $KW_DUMMY_RECORD and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc > 1 && std::strcmp(argv[1], "--stay") == 0) {
        for (;;)
            pause();
    }
    if (argc > 2 && std::strcmp(argv[1], "--stay-for") == 0) {
        usleep(useconds_t(std::atoi(argv[2])) * 1000);
        return 0;
    }
    const char *record = std::getenv("KW_DUMMY_RECORD");
    if (!record)
        return 1;
    FILE *f = std::fopen(record, "w");
    if (!f)
        return 1;
    char cwd[4096];
    std::fprintf(f, "%s\n", getcwd(cwd, sizeof cwd) ? cwd : "?");
    for (int i = 1; i < argc; ++i)
        std::fprintf(f, "%s\n", argv[i]);
    std::fclose(f);
    return 0;
}
