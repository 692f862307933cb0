// Stands in for the embedded updater: records how it was started, then
// waits to be ended by the test (at most a minute).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char *argv[])
{
    if (const char *out = std::getenv("KW_FAKE_UPDATER_OUT")) {
        // Written aside and renamed: the test never reads half a record.
        const std::string part = std::string(out) + ".part";
        if (FILE *f = std::fopen(part.c_str(), "w")) {
            char cwd[4096] = {};
            std::fprintf(f, "%d\n%s\n", int(getpid()), getcwd(cwd, sizeof cwd) ? cwd : "");
            for (int i = 0; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
            std::rename(part.c_str(), out);
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}
