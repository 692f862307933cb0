#include "notifier/update/versioninfo.h"

#include "tests/unit/notifier/update/elffixture.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The reader takes a file name: the input goes into a file in memory, named
// through /proc.
int memoryFile()
{
    static const int fd = memfd_create("kwversion", MFD_CLOEXEC);
    if (fd < 0) {
        perror("memfd_create");
        abort();
    }
    return fd;
}

} // namespace

// The input is a whole ELF file when it starts as one, else a bare version
// block that goes into the .kwversion section of a minimal ELF file: the first
// reaches the section finder, the second the query.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArray file = input;
    if (!input.startsWith("\x7f"
                          "ELF")) {
        ElfFixture elf;
        elf.block = input;
        file = elf.bytes();
    }

    const int fd = memoryFile();
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, file.constData(), size_t(file.size()), 0) != file.size()) {
        perror("writing the file in memory");
        abort();
    }
    kwillwatch::TFileVersionInfo info;
    kwillwatch::ReadVersionInfo(QStringLiteral("/proc/self/fd/%1").arg(fd), info);
    return 0;
}
