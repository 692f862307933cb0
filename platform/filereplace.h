#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>

namespace kw::platform {

// The steps of ReplaceFileContent, in order; a test hook may fail any of them.
enum class ReplaceStep
{
    Create,      // the staged file in the target's folder
    Write,       // all bytes into it
    Flush,       // to the disk
    Permissions, // the target's mode, at least owner read and execute
    Rename,      // over the target, in one step
    SyncFolder,  // the folder entry to the disk
};

// Puts content at target so that target is, at every moment and after a crash,
// either the old file whole or the new one whole: the bytes are staged under a
// private temporary name in the target's own folder, flushed, given the
// target's permissions and renamed over it. On failure the old target is left
// as it was, the staged file is removed and errno tells why.
bool ReplaceFileContent(const QString &target, QByteArrayView content);

// Tests only: called before each step; returning false makes the step fail.
using ReplaceStepHook = std::function<bool(ReplaceStep)>;
void SetReplaceStepHook(ReplaceStepHook hook);

} // namespace kw::platform
