#include "filereplace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw::platform {

namespace {

ReplaceStepHook &stepHook()
{
    static ReplaceStepHook hook;
    return hook;
}

bool allowed(ReplaceStep step)
{
    if (stepHook() && !stepHook()(step)) {
        errno = EIO;
        return false;
    }
    return true;
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return fd; }
    void reset(int newFd)
    {
        if (fd >= 0)
            ::close(fd);
        fd = newFd;
    }
    bool close()
    {
        const int old = fd;
        fd = -1;
        return ::close(old) == 0;
    }

private:
    int fd;
};

// Removes the staged file unless released; keeps errno of the failure.
class StagedFile
{
public:
    explicit StagedFile(QByteArray path) : path(std::move(path)) {}
    ~StagedFile()
    {
        if (!path.isEmpty()) {
            const int saved = errno;
            ::unlink(path.constData());
            errno = saved;
        }
    }
    StagedFile(const StagedFile &) = delete;
    StagedFile &operator=(const StagedFile &) = delete;
    void release() { path.clear(); }

private:
    QByteArray path;
};

bool writeAll(int fd, QByteArrayView content)
{
    const char *p = content.data();
    qsizetype left = content.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(std::min<qsizetype>(left, 1 << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

} // namespace

void SetReplaceStepHook(ReplaceStepHook hook)
{
    stepHook() = std::move(hook);
}

bool ReplaceFileContent(const QString &target, QByteArrayView content)
{
    const QFileInfo info(target);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray finalPath = QFile::encodeName(info.absoluteFilePath());

    // The new file gets the old one's mode; a new target gets rwxr-xr-x.
    mode_t mode = 0755;
    struct stat old
    {
    };
    if (::stat(finalPath.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            errno = EISDIR;
            return false;
        }
        mode = old.st_mode & 07777;
    }
    mode |= S_IRUSR | S_IXUSR;

    if (!allowed(ReplaceStep::Create))
        return false;
    QByteArray stagedPath;
    FileDescriptor fd;
    for (int attempt = 0; attempt < 16 && fd.get() < 0; ++attempt) {
        stagedPath = folder + "/." + QFile::encodeName(info.fileName()) + ".new-" +
                     QByteArray::number(QRandomGenerator::system()->generate64(), 36);
        fd.reset(::open(stagedPath.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0 && errno != EEXIST)
            return false;
    }
    if (fd.get() < 0)
        return false;
    StagedFile staged(stagedPath);

    if (!allowed(ReplaceStep::Write) || !writeAll(fd.get(), content))
        return false;
    if (!allowed(ReplaceStep::Flush) || ::fsync(fd.get()) != 0)
        return false;
    if (!allowed(ReplaceStep::Permissions) || ::fchmod(fd.get(), mode) != 0)
        return false;
    if (!fd.close())
        return false;
    if (!allowed(ReplaceStep::Rename) ||
        ::rename(stagedPath.constData(), finalPath.constData()) != 0)
        return false;
    staged.release();

    // The new file is in place; a failed folder sync only weakens crash safety.
    if (allowed(ReplaceStep::SyncFolder)) {
        FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            ::fsync(dir.get());
    }
    return true;
}

} // namespace kw::platform
