#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>

namespace kw::platform {

// The steps of a replacement, in order; a test hook may fail any of them.
enum class ReplaceStep
{
    Create,      // the staged file in the target's folder
    Write,       // bytes into it (asked before every write)
    Flush,       // to the disk
    Permissions, // the target's permission bits, at least owner read and execute
    Link,        // a name for the staged file in the target's folder
    Rename,      // over the target, in one step, once the name still holds the staged file
    SyncFolder,  // the folder entry to the disk
};

// A new file for a target, staged in the target's own folder so that the
// target is, at every moment and after a crash, either the old file whole or
// the new one whole. The staged file has no name until it is installed where
// the file system allows that (else a private one), so nobody can swap what
// is written, read back and installed. A symbolic link as target is followed:
// the file it points to is replaced and the link stays. An uninstalled staged
// file goes with the object; a named one that a killed process left is
// removed by RemoveStaleStagedFiles. On failure errno tells why.
class StagedReplacement
{
public:
    explicit StagedReplacement(const QString &target);
    ~StagedReplacement();
    StagedReplacement(const StagedReplacement &) = delete;
    StagedReplacement &operator=(const StagedReplacement &) = delete;

    // Where the target's folder cannot be written to, the bytes are staged
    // at elsewhere (a new file) when given, and installing them fails as
    // replacing the target would.
    bool create(const QString &elsewhere = QString());
    bool write(QByteArrayView bytes);
    // Reads back size bytes at offset of what was written.
    bool readAt(qint64 offset, char *data, qint64 size) const;
    // Flushes, gives the file the target's permission bits (never set-id or
    // sticky bits), and renames it over the target.
    bool install();
    // A copy of the staged bytes at path (a new file, a hard link where it
    // can); bytes staged at path already simply stay there.
    bool keepAs(const QString &path);
    // The file that install replaces: the target with its links followed.
    QString installPath() const;
    // A path through which the staged bytes can be read while the object
    // lives and has them; empty before create.
    QString stagedBytesPath() const;

private:
    bool createBesideTarget();
    void discard();

    QByteArray folder;
    QByteArray finalPath;
    QByteArray stagedPath; // empty while the staged file has no name
    QByteArray elsewhere;  // the bytes' place outside an unwritable folder
    bool keptElsewhere = false;
    int fd = -1;
    qint64 written = 0;
    qint64 writtenBack = 0;
};

// Puts content at target through a StagedReplacement.
bool ReplaceFileContent(const QString &target, QByteArrayView content);

// Removes what earlier replacements of target left beside it when their
// process died: files of the user named as staged files are named, that no
// living StagedReplacement holds (each holds a lock on its file). Returns how
// many went.
int RemoveStaleStagedFiles(const QString &target);

// Tests only: called before each step; returning false makes the step fail.
using ReplaceStepHook = std::function<bool(ReplaceStep)>;
void SetReplaceStepHook(ReplaceStepHook hook);

} // namespace kw::platform
