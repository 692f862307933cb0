/*
 * Writes a target's new content into a separate file in the target's folder, then swaps it in with
 * one rename. create() opens and locks that file, write() and readAt() work through its
 * descriptor, and install() flushes it, sets its permission bits, names it if needed and renames
 * it. create() has to succeed first: without a descriptor, write(), install() and keepAs() fail
 * with EBADF. What was not installed is undone by discard(), called from the destructor and at the
 * start of the next create(). The kernel drops the lock when the holding process dies, which is
 * how RemoveStaleStagedFiles tells leftovers from files in use.
 */
#include "platform/filereplace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw::platform {

namespace {

ReplaceStepHook &stepHook()
{
    static ReplaceStepHook hook;
    return hook;
}

// With no hook set every step may run. A refusal sets errno to EIO, so callers report it just as
// they would a failed system call.
bool allowed(ReplaceStep step)
{
    if (stepHook() && !stepHook()(step)) {
        errno = EIO;
        return false;
    }
    return true;
}

// Closes its descriptor at the end of the scope; a negative one stands for a failed open and is
// left alone. Not copyable, since two owners would close the same number twice.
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

private:
    int fd;
};

// write() may take fewer bytes than offered, so the loop goes on from where it stopped. On false,
// part of the content may already be in the file.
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

// Bytes that may gather before write() starts them on their way to the disk. Two writes of 5 MiB:
// the first leaves 5 MiB pending, the second makes it 10 MiB, and the whole 10 MiB range is then
// submitted.
constexpr qint64 WriteBackStep = 8 * 1024 * 1024;

// Reaches an open file even when it has no name in any folder. Good only in this process and while
// the descriptor stays open.
QByteArray procPath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Staged files are named "." + the target's name + ".new-" + a random
// number in base 36.
QByteArray stagedPrefix(const QByteArray &finalPath)
{
    // For /opt/app/tool this gives ".tool.new-".
    return "." + finalPath.mid(finalPath.lastIndexOf('/') + 1) + ".new-";
}

// A private name beside the target that nothing uses yet.
QByteArray stagedName(const QByteArray &folder, const QByteArray &finalPath)
{
    return folder + '/' + stagedPrefix(finalPath) +
           QByteArray::number(QRandomGenerator::system()->generate64(), 36);
}

bool isStagedSuffix(QByteArrayView suffix)
{
    // At most 13 digits: 2^64 in base 36.
    return !suffix.isEmpty() && suffix.size() <= 13 &&
           std::all_of(suffix.begin(), suffix.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

// The staged file is locked for as long as its StagedReplacement holds it, so
// that a later run tells a live one from one that a killed process left.
int lockedStaged(int fd)
{
    // Takes ownership of fd: on failure it is closed, and errno is kept from the flock, as close
    // may change it. A negative fd passes through, so the errno of a failed open reaches the
    // caller.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Compares device and inode. lstat looks at the name itself, so a symbolic link put there counts
// as a different file even if it points to the staged one.
bool sameFile(int fd, const QByteArray &path)
{
    struct stat a
    {
    }, b{};
    if (::fstat(fd, &a) != 0 || ::lstat(path.constData(), &b) != 0)
        return false;
    if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) {
        errno = ESTALE;
        return false;
    }
    return true;
}

} // namespace

void SetReplaceStepHook(ReplaceStepHook hook)
{
    stepHook() = std::move(hook);
}

// Links are resolved once, here; a link changed later does not move the folder or the final path.
StagedReplacement::StagedReplacement(const QString &target)
{
    // A link is followed to the file it names; a missing file stays as given.
    const QFileInfo info(target);
    const QString canonical = info.canonicalFilePath();
    const QFileInfo resolved(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
    folder = QFile::encodeName(resolved.absolutePath());
    finalPath = QFile::encodeName(resolved.absoluteFilePath());
}

StagedReplacement::~StagedReplacement()
{
    // Callers read errno after the object is gone, as with ReplaceFileContent, so the cleanup must
    // not overwrite the reason of the failure.
    const int saved = errno;
    discard();
    errno = saved;
}

// Back to the state before create(). After a successful install there is neither a name nor a
// descriptor left, so the installed file is not touched.
void StagedReplacement::discard()
{
    written = writtenBack = 0;
    if (!stagedPath.isEmpty())
        ::unlink(stagedPath.constData());
    stagedPath.clear();
    if (!elsewhere.isEmpty() && !keptElsewhere)
        ::unlink(elsewhere.constData());
    elsewhere.clear();
    keptElsewhere = false;
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

QString StagedReplacement::installPath() const
{
    return QFile::decodeName(finalPath);
}

QString StagedReplacement::stagedBytesPath() const
{
    return fd < 0 ? QString() : QFile::decodeName(procPath(fd));
}

bool StagedReplacement::create(const QString &elsewherePath)
{
    if (createBesideTarget())
        return true;
    // Only a folder that refuses writing leads to the other place; a full disk, for example, fails
    // at once. errno here still comes from createBesideTarget().
    if (elsewherePath.isEmpty() || (errno != EACCES && errno != EPERM && errno != EROFS))
        return false;
    elsewhere = QFile::encodeName(elsewherePath);
    fd = ::open(elsewhere.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        return true;
    // The open failed, perhaps because a file was there already. Forgetting the path keeps
    // discard() from deleting a file that is not ours.
    elsewhere.clear();
    return false;
}

bool StagedReplacement::createBesideTarget()
{
    discard();
    if (!allowed(ReplaceStep::Create))
        return false;
    fd = lockedStaged(::open(folder.constData(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
    if (fd >= 0)
        return true;
    // File systems without unnamed files: a private name, removed on failure.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return false;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = stagedName(folder, finalPath);
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Recorded before the lock is tried, so that discard() removes the file even if
            // locking fails.
            stagedPath = name;
            fd = lockedStaged(fd);
            return fd >= 0;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool StagedReplacement::write(QByteArrayView bytes)
{
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!allowed(ReplaceStep::Write) || !writeAll(fd, bytes))
        return false;
    written += bytes.size();
    // Writing back as the file grows leaves little for the flush at the end.
    if (written - writtenBack >= WriteBackStep) {
        ::sync_file_range(fd, writtenBack, written - writtenBack, SYNC_FILE_RANGE_WRITE);
        writtenBack = written;
    }
    return true;
}

// pread leaves the file position alone, so reading back does not disturb where the next write()
// goes. Reaching the end of the file before size bytes counts as failure.
bool StagedReplacement::readAt(qint64 offset, char *data, qint64 size) const
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, data, size_t(size), off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        offset += n;
        size -= n;
    }
    return true;
}

bool StagedReplacement::install()
{
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    if (!elsewhere.isEmpty()) {
        errno = EACCES;
        return false;
    }
    // The new file gets the old one's permission bits, never its set-id or
    // sticky bits; a new target gets rwxr-xr-x.
    mode_t mode = 0755;
    struct stat old
    {
    };
    if (::lstat(finalPath.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) {
            errno = EISDIR;
            return false;
        }
        mode = old.st_mode & 0777;
    }
    // An old mode of 0644 becomes 0744; one of 04755 was already cut to 0755 above.
    mode |= S_IRUSR | S_IXUSR;

    // The bytes must be on the disk before the rename, or a crash could leave the target's name on
    // a file without its content.
    if (!allowed(ReplaceStep::Flush) || ::fsync(fd) != 0)
        return false;
    if (!allowed(ReplaceStep::Permissions) || ::fchmod(fd, mode) != 0)
        return false;
    // linkat cannot replace an existing name, so an unnamed file first gets a private one and is
    // then renamed. If a later step fails, stagedPath stays set and discard() removes that name.
    if (stagedPath.isEmpty()) {
        if (!allowed(ReplaceStep::Link))
            return false;
        for (int attempt = 0; attempt < 16 && stagedPath.isEmpty(); ++attempt) {
            const QByteArray name = stagedName(folder, finalPath);
            if (::linkat(AT_FDCWD, procPath(fd).constData(), AT_FDCWD, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                stagedPath = name;
            else if (errno != EEXIST)
                return false;
        }
        if (stagedPath.isEmpty())
            return false;
    }
    // The name must still hold the file that was written and checked.
    if (!allowed(ReplaceStep::Rename) || !sameFile(fd, stagedPath) ||
        ::rename(stagedPath.constData(), finalPath.constData()) != 0)
        return false;
    // The rename used up the private name, so there is nothing left for discard() to unlink.
    stagedPath.clear();
    // Open for writing, the new program could not be started ("text file busy").
    FileDescriptor written(std::exchange(fd, -1));

    // The new file is in place; a failed folder sync only weakens crash safety.
    if (allowed(ReplaceStep::SyncFolder)) {
        FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            ::fsync(dir.get());
    }
    return true;
}

// A hard link is the same file as the staged one, so later writes and the permission bits set by
// install() show at path too; a copy is separate. An existing file at path is not overwritten but
// makes this fail.
bool StagedReplacement::keepAs(const QString &path)
{
    if (fd < 0) {
        errno = EBADF;
        return false;
    }
    const QByteArray to = QFile::encodeName(path);
    if (!elsewhere.isEmpty() && to == elsewhere) {
        keptElsewhere = true;
        return true;
    }
    if (::linkat(AT_FDCWD, procPath(fd).constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) ==
        0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: a private copy.
    FileDescriptor out(
        ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0)
        return false;
    // Both copy loops advance this offset rather than the position of fd, which write() relies on.
    // If the kernel copy stops after 3 MiB, the buffer loop reads on from 3 MiB, and out's own
    // position matches.
    loff_t in = 0;
    for (;;) {
        const ssize_t n = ::copy_file_range(fd, &in, out.get(), nullptr, 1 << 30, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        // No kernel copy between these file systems: through a buffer.
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        for (;;) {
            const ssize_t r = ::pread(fd, buffer.data(), size_t(buffer.size()), in);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                break;
            if (r == 0)
                return true;
            if (!writeAll(out.get(), QByteArrayView(buffer).first(r)))
                break;
            in += r;
        }
        // A partial copy is not left behind, and errno keeps the reason of the read or write that
        // failed.
        const int saved = errno;
        ::unlink(to.constData());
        errno = saved;
        return false;
    }
}

// Stops at the first step that fails; the destructor then removes the staged file and the target
// stays as it was.
bool ReplaceFileContent(const QString &target, QByteArrayView content)
{
    StagedReplacement staged(target);
    return staged.create() && staged.write(content) && staged.install();
}

int RemoveStaleStagedFiles(const QString &target)
{
    // Stages nothing; it only resolves the target by the same rules as a replacement, so the
    // folder and prefix match.
    const StagedReplacement names(target);
    const QString finalPath = names.installPath();
    const QByteArray path = QFile::encodeName(finalPath);
    // For /tool the last slash is at 0, and the minimum of 1 keeps "/" as the folder.
    const QByteArray folder = path.left(std::max<qsizetype>(path.lastIndexOf('/'), 1));
    const QByteArray prefix = stagedPrefix(path);
    FileDescriptor dir(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return 0;
    // closedir also closes the descriptor it was given, while dir is still needed for openat and
    // unlinkat below.
    const int listFd = ::dup(dir.get());
    DIR *list = listFd < 0 ? nullptr : ::fdopendir(listFd);
    if (!list) {
        if (listFd >= 0)
            ::close(listFd);
        return 0;
    }
    // Names are gathered first so that the folder is not changed while it is being read. They are
    // copied because an entry may be overwritten by the next readdir.
    QList<QByteArray> candidates;
    while (const dirent *entry = ::readdir(list)) {
        const QByteArrayView name(entry->d_name);
        if (name.startsWith(prefix) && isStagedSuffix(name.sliced(prefix.size())))
            candidates.append(name.toByteArray());
    }
    ::closedir(list);

    int removed = 0;
    for (const QByteArray &name : std::as_const(candidates)) {
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from
        // blocking the open.
        FileDescriptor file(
            ::openat(dir.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st
        {
        };
        // Only the user's own regular files, and none that a living
        // replacement still holds.
        if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name must still be the file that was looked at.
        struct stat now
        {
        };
        if (::fstatat(dir.get(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
            now.st_dev != st.st_dev || now.st_ino != st.st_ino)
            continue;
        if (::unlinkat(dir.get(), name.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace kw::platform
