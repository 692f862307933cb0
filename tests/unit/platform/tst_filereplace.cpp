/*
 * Runs ReplaceFileContent and its helpers on real files and checks that the target holds either
 * its whole old content or the whole new one. The tests judge a run by its return value, the
 * target's bytes and mode, and the names left beside it. Failures are forced at a chosen
 * ReplaceStep, through a hook whose false return fails the step or in a child program that must
 * crash. The hook is global, so a test that installs one first declares a HookReset. Cases that
 * need mount rights or immutable files skip where the system refuses them.
 */
#include "platform/filereplace.h"
#include "platform/writeopen.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using kw::platform::ReplaceFileContent;
using kw::platform::ReplaceStep;

Q_DECLARE_METATYPE(ReplaceStep)

namespace {

// The two contents differ in length, 100012 and 150012 bytes, and in their fill letter, so a cut
// or mixed file equals neither of them.
const QByteArray OldContent = QByteArray("old program ") + QByteArray(100000, 'o');
const QByteArray NewContent = QByteArray("new program ") + QByteArray(150000, 'n');

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    // The mask drops the file type and keeps the set-id and sticky bits along with the
    // permissions. st starts zeroed, so a failed stat gives 0, a mode no test here expects.
    return st.st_mode & 07777;
}

// Everything in the folder except the target: staged files left behind.
QStringList leftovers(const QString &folder, const QString &target)
{
    // Staged names begin with a dot, so without QDir::Hidden they would be missed and the checks
    // for an empty list would pass for nothing. Subfolders are not listed.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    names.removeAll(target);
    return names;
}

// QVERIFY and QCOMPARE return from the test at the first failure; the destructor clears the hook
// on that path too, so it cannot act on the next test.
struct HookReset
{
    ~HookReset() { kw::platform::SetReplaceStepHook({}); }
};

// Makes a file immutable for the object's lifetime; false when the file
// system does not support it.
struct Immutable
{
    QString path;
    bool ok;
    explicit Immutable(const QString &p) : path(p)
    {
        ok = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
    }
    // An immutable file cannot be deleted, so the flag has to go before QTemporaryDir clears the
    // folder. Declare an Immutable after its QTemporaryDir, since locals are destroyed in reverse
    // order.
    ~Immutable()
    {
        if (ok)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
    }
};

} // namespace

class TestFileReplace : public QObject
{
    Q_OBJECT
private slots:
    void replacesAndKeepsMode();
    void newTargetIsExecutable();
    void setIdAndStickyBitsAreDropped();
    void symlinkedTargetUpdatesItsFile();
    void swappedStagedNameIsRefused();
    void keptCopyHoldsTheStagedBytes_data();
    void keptCopyHoldsTheStagedBytes();
    void injectedFailureKeepsOldFile_data();
    void injectedFailureKeepsOldFile();
    void killedBetweenStepsLeavesOneWholeFile_data();
    void killedBetweenStepsLeavesOneWholeFile();
    void unreplaceableTarget_data();
    void unreplaceableTarget();
    void killedRunsLeftoversGoNextTime();
    void liveStagedFileStays();
    void onlyOwnStagedFilesGo();
    void onlyTextFileBusyIsInUse();
};

void TestFileReplace::replacesAndKeepsMode()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(write(target, OldContent));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0750) == 0);
    QVERIFY(ReplaceFileContent(target, NewContent));
    QCOMPARE(readAll(target), NewContent);
    QCOMPARE(modeOf(target), mode_t(0750));
    QCOMPARE(leftovers(dir.path(), QStringLiteral("kwn")), QStringList());

    // A mode without owner read and execute gets them: the program must start.
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0620) == 0);
    QVERIFY(ReplaceFileContent(target, OldContent));
    // 0620 | 0500 is 0720: the owner gains read and execute, and the group keeps its write bit.
    QCOMPARE(modeOf(target), mode_t(0720));
}

void TestFileReplace::newTargetIsExecutable()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("new"));
    QVERIFY(ReplaceFileContent(target, NewContent));
    QCOMPARE(readAll(target), NewContent);
    QCOMPARE(modeOf(target), mode_t(0755));
}

void TestFileReplace::setIdAndStickyBitsAreDropped()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(write(target, OldContent));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 07755) == 0);
    // Makes sure the three special bits were really set. If the system had ignored them, the last
    // comparison would hold without anything having been dropped.
    QCOMPARE(modeOf(target), mode_t(07755));
    QVERIFY(ReplaceFileContent(target, NewContent));
    QCOMPARE(modeOf(target), mode_t(0755));
}

void TestFileReplace::symlinkedTargetUpdatesItsFile()
{
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("real"))));
    const QString file = dir.filePath(QStringLiteral("real/kwn"));
    const QString link = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(write(file, OldContent));
    // The mode comes from the file, not from the link's own bits.
    QVERIFY(::chmod(QFile::encodeName(file).constData(), 0700) == 0);
    QVERIFY(QFile::link(file, link));
    QVERIFY(ReplaceFileContent(link, NewContent));
    // A rename onto the link's own name would put a regular file in its place. The link must
    // survive and the bytes must arrive in real/kwn, so the path has to be resolved before the
    // rename.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readAll(file), NewContent);
    QCOMPARE(modeOf(file), mode_t(0700));
    QCOMPARE(leftovers(dir.filePath(QStringLiteral("real")), QStringLiteral("kwn")), QStringList());
}

void TestFileReplace::swappedStagedNameIsRefused()
{
    HookReset reset;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    const QByteArray impostor("impostor");
    QVERIFY(write(target, OldContent));
    // Right before the rename another process puts its own file at the
    // staged name.
    bool swapped = false;
    // The hook returns true at every step, so the refusal checked below comes from the replacement
    // itself and not from an injected failure.
    kw::platform::SetReplaceStepHook([&](ReplaceStep s) {
        if (s != ReplaceStep::Rename)
            return true;
        const QStringList staged = leftovers(dir.path(), QStringLiteral("kwn"));
        // At this step the staged file has a name, so exactly one is expected. Any other count
        // leaves swapped false, and the check after the call reports it.
        if (staged.size() != 1)
            return true;
        const QString other = dir.filePath(QStringLiteral("other"));
        swapped = write(other, impostor) &&
                  ::rename(QFile::encodeName(other).constData(),
                           QFile::encodeName(dir.filePath(staged[0])).constData()) == 0;
        return true;
    });
    QVERIFY(!ReplaceFileContent(target, NewContent));
    QVERIFY(swapped);
    QCOMPARE(readAll(target), OldContent);
}

void TestFileReplace::keptCopyHoldsTheStagedBytes_data()
{
    QTest::addColumn<bool>("otherFileSystem");
    QTest::newRow("same file system: a link") << false;
    QTest::newRow("another file system: a copy") << true;
}

void TestFileReplace::keptCopyHoldsTheStagedBytes()
{
    QFETCH(bool, otherFileSystem);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    QString keptFolder = dir.path();
    if (otherFileSystem) {
        keptFolder = dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(keptFolder);
        if (::mount("tmpfs", QFile::encodeName(keptFolder).constData(), "tmpfs", 0, nullptr) != 0)
            QSKIP("no permission to mount a file system");
    }
    // Reached only if a wanted mount succeeded. Declared after dir, it runs before dir removes the
    // folder; declared before staged, it runs once staged is gone. MNT_DETACH lets go of the mount
    // even while something still uses it.
    const auto unmount = qScopeGuard([&] {
        if (otherFileSystem)
            ::umount2(QFile::encodeName(keptFolder).constData(), MNT_DETACH);
    });
    const QString kept = keptFolder + QStringLiteral("/kept");
    QVERIFY(write(target, OldContent));
    kw::platform::StagedReplacement staged(target);
    QVERIFY(staged.create());
    // Written in two pieces, cut at 1000, so the read of 10 bytes at 995 takes five bytes from
    // each piece.
    QVERIFY(staged.write(NewContent.first(1000)));
    QVERIFY(staged.write(NewContent.sliced(1000)));
    QByteArray back(10, Qt::Uninitialized);
    QVERIFY(staged.readAt(995, back.data(), back.size()));
    QCOMPARE(back, NewContent.mid(995, 10));
    QVERIFY(staged.keepAs(kept));
    QCOMPARE(readAll(kept), NewContent);
    QCOMPARE(readAll(target), OldContent);
    QVERIFY(!staged.keepAs(kept)); // never over an existing file
}

void TestFileReplace::injectedFailureKeepsOldFile_data()
{
    QTest::addColumn<ReplaceStep>("step");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("create") << ReplaceStep::Create << false;
    QTest::newRow("write") << ReplaceStep::Write << false;
    QTest::newRow("flush") << ReplaceStep::Flush << false;
    QTest::newRow("permissions") << ReplaceStep::Permissions << false;
    QTest::newRow("link") << ReplaceStep::Link << false;
    QTest::newRow("rename") << ReplaceStep::Rename << false;
    // The new file is already in place; only the folder sync is lost.
    QTest::newRow("folder sync") << ReplaceStep::SyncFolder << true;
}

void TestFileReplace::injectedFailureKeepsOldFile()
{
    QFETCH(ReplaceStep, step);
    QFETCH(bool, replaced);
    HookReset reset;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(write(target, OldContent));
    kw::platform::SetReplaceStepHook([step](ReplaceStep s) { return s != step; });
    // A failed folder sync still returns true, since the rename has happened by then; in the other
    // rows false goes with the old file still in place.
    QCOMPARE(ReplaceFileContent(target, NewContent), replaced);
    QCOMPARE(readAll(target), replaced ? NewContent : OldContent);
    // After a failed step the call itself has to clean up its staged file, unlike after a kill.
    QCOMPARE(leftovers(dir.path(), QStringLiteral("kwn")), QStringList());
}

void TestFileReplace::killedBetweenStepsLeavesOneWholeFile_data()
{
    injectedFailureKeepsOldFile_data();
}

void TestFileReplace::killedBetweenStepsLeavesOneWholeFile()
{
    QFETCH(ReplaceStep, step);
    QFETCH(bool, replaced);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    const QString source = dir.filePath(QStringLiteral("source"));
    QVERIFY(write(target, OldContent));
    QVERIFY(write(source, NewContent));
    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/replace_child"),
                {target, source, QString::number(int(step))});
    QVERIFY(child.waitForFinished(30000));
    // Proves that the child was really killed. Had it run to its end, the folder sync row would
    // pass without a kill.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(readAll(target), replaced ? NewContent : OldContent);
    // A staged file of the dead process may stay; it never has the target's name.
}

void TestFileReplace::unreplaceableTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder path through a regular file") << "through-file";
    QTest::newRow("immutable target") << "immutable";
    QTest::newRow("read-only mount") << "read-only-mount";
    QTest::newRow("target is a folder") << "folder";
}

void TestFileReplace::unreplaceableTarget()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString target = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(write(target, OldContent));
    std::unique_ptr<Immutable> immutable;
    QString mountPoint;
    if (kind == QLatin1String("through-file")) {
        target = dir.filePath(QStringLiteral("kwn/inner"));
    } else if (kind == QLatin1String("immutable")) {
        immutable = std::make_unique<Immutable>(target);
        if (!immutable->ok)
            QSKIP("the file system does not support immutable files");
    } else if (kind == QLatin1String("read-only-mount")) {
        mountPoint = dir.filePath(QStringLiteral("ro"));
        QDir().mkpath(mountPoint);
        const QByteArray mp = QFile::encodeName(mountPoint);
        if (::mount("tmpfs", mp.constData(), "tmpfs", 0, nullptr) != 0)
            QSKIP("no permission to mount a file system");
        target = mountPoint + QStringLiteral("/kwn");
        QVERIFY(write(target, OldContent));
        // The file has to be written before this remount, since nothing can be created on the
        // mount afterwards.
        QVERIFY(::mount(nullptr, mp.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    } else {
        target = dir.filePath(QStringLiteral("folder"));
        QVERIFY(QDir().mkpath(target + QStringLiteral("/sub")));
    }
    const bool result = ReplaceFileContent(target, NewContent);
    // Read before the unmount, which takes the file away with it. The verdict on result waits
    // until after the unmount, because a failing QVERIFY returns at once and would leave the
    // folder mounted.
    const QByteArray after = readAll(target);
    if (!mountPoint.isEmpty())
        ::umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH);
    QVERIFY(!result);
    // Only these two kinds leave target naming a regular file. For the others readAll gives an
    // empty array.
    if (kind == QLatin1String("immutable") || kind == QLatin1String("read-only-mount"))
        QCOMPARE(after, OldContent);
    QCOMPARE(leftovers(dir.path(), QStringLiteral("kwn")), QStringList());
}

void TestFileReplace::killedRunsLeftoversGoNextTime()
{
    // A run killed once its file had a name, as where the file system has no
    // unnamed files.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    const QString source = dir.filePath(QStringLiteral("source"));
    QVERIFY(write(target, OldContent));
    QVERIFY(write(source, NewContent));
    QProcess child;
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/replace_child"),
                {target, source, QString::number(int(ReplaceStep::Rename))});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    // The source lies in the same folder and would be counted as a second leftover.
    QFile::remove(source);
    const QStringList left = leftovers(dir.path(), QStringLiteral("kwn"));
    QCOMPARE(left.size(), 1);
    QVERIFY(left[0].startsWith(QLatin1String(".kwn.new-")));

    QCOMPARE(kw::platform::RemoveStaleStagedFiles(target), 1);
    QCOMPARE(leftovers(dir.path(), QStringLiteral("kwn")), QStringList());
    QCOMPARE(readAll(target), OldContent);
}

void TestFileReplace::liveStagedFileStays()
{
    HookReset reset;
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(write(target, OldContent));
    // A second run cleans up while the first one's file has its name.
    int removed = -1;
    QStringList named;
    kw::platform::SetReplaceStepHook([&](ReplaceStep s) {
        if (s == ReplaceStep::Rename) {
            named = leftovers(dir.path(), QStringLiteral("kwn"));
            removed = kw::platform::RemoveStaleStagedFiles(target);
        }
        return true;
    });
    // Had the clean-up taken the staged file, the rename would have had nothing to move and this
    // call would fail.
    QVERIFY(ReplaceFileContent(target, NewContent));
    QCOMPARE(named.size(), 1);
    QCOMPARE(removed, 0);
    QCOMPARE(readAll(target), NewContent);
}

void TestFileReplace::onlyOwnStagedFilesGo()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(write(target, OldContent));
    // Both suffixes consist of digits and lower-case letters; the longer one has 13 of them, the
    // greatest length tried here that still counts.
    const QStringList stale{".kwn.new-0", ".kwn.new-3w5e11264sgsf"};
    // Near misses. The suffix is empty, has capitals or a dot, or is 14 characters long; or the
    // name belongs to another target or lacks the first dot. The last three have a fitting name
    // and stay for what they are: a folder, another user's file and a link.
    const QStringList kept{
        ".kwn.new-",      ".kwn.new-ABC",  ".kwn.new-abc.d", ".kwn.new-3w5e11264sgsfx",
        ".kwn2.new-abc",  "kwn.new-abc",   ".other.new-abc", ".kwn.new-folder",
        ".kwn.new-other", ".kwn.new-link",
    };
    // The name's ending picks what is made. The link leads to .kwn.new-0, a stale file, so it
    // stays only if the link itself is judged and not what it points to.
    for (const QString &name : stale + kept) {
        if (name.endsWith(QLatin1String("folder")))
            QVERIFY(QDir(dir.path()).mkdir(name));
        else if (name.endsWith(QLatin1String("link")))
            QVERIFY(QFile::link(dir.filePath(QStringLiteral(".kwn.new-0")), dir.filePath(name)));
        else
            QVERIFY(write(dir.filePath(name), "x"));
    }
    // Another user's file.
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(dir.filePath(".kwn.new-other")).constData(), 65534,
                        65534) == 0);

    QCOMPARE(kw::platform::RemoveStaleStagedFiles(target), stale.size());
    QStringList expected = kept;
    if (::geteuid() != 0)
        expected.removeAll(QStringLiteral(".kwn.new-other")); // then it is ours, and stale
    // With .kwn.new-0 gone the link leads nowhere, and QDir::System is what makes entryList show
    // such a broken link.
    QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.removeAll(QStringLiteral("kwn"));
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestFileReplace::onlyTextFileBusyIsInUse()
{
    using kw::platform::TryOpenForWriting;
    using kw::platform::WriteOpen;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("kwn"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), file));
    QCOMPARE(TryOpenForWriting(file), WriteOpen::Opened);
    {
        QProcess running;
        running.start(file, {QStringLiteral("30")});
        QVERIFY(running.waitForStarted());
        QCOMPARE(TryOpenForWriting(file), WriteOpen::Busy);
        running.kill();
        running.waitForFinished();
    }
    // Refusals that waiting never ends.
    Immutable immutable(file);
    if (!immutable.ok)
        QSKIP("the file system does not support immutable files");
    QCOMPARE(TryOpenForWriting(file), WriteOpen::Refused);
    // Reads the errno the failed open left behind, so no call that may set errno can come in
    // between.
    QCOMPARE(errno, EPERM);
    QCOMPARE(TryOpenForWriting(dir.filePath(QStringLiteral("missing"))), WriteOpen::Refused);
}

QTEST_GUILESS_MAIN(TestFileReplace)
#include "tst_filereplace.moc"
