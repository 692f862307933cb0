/*
 * Tests where GetTempDirectory puts its folder and what DeleteFileOrLink removes. The folder tests
 * change environment variables and folder modes, then look at the chosen path: the private runtime
 * folder first, then kwill-<uid> in the shared temporary folder, then kwill-tmp in the user's
 * cache, and an empty path when none will do. The variables belong to the whole process, so the
 * helper objects restore them when each test ends.
 */
#include "common/fileops.h"
#include "common/tempdirectory.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using kw::DeleteFileOrLink;
using kw::GetTempDirectory;

class TestTempDirectory : public QObject
{
    Q_OBJECT
private slots:
    void privateRuntimeDirIsUsedWithTrailingSlash();
    void sharedRuntimeDirFallsBackToOwnFolder();
    void squattedSharedFolderFallsBackToCache_data();
    void squattedSharedFolderFallsBackToCache();
    void deleteRemovesLinkNotTarget();
    void deleteFailureKeepsErrno();
};

void TestTempDirectory::privateRuntimeDirIsUsedWithTrailingSlash()
{
    IsolatedEnvironment env;
    QCOMPARE(GetTempDirectory(), env.runtimeDir() + u'/');
}

void TestTempDirectory::sharedRuntimeDirFallsBackToOwnFolder()
{
    IsolatedEnvironment env;
    // Now others can write to the runtime folder, which rules it out although it exists and
    // belongs to this user.
    chmod(QFile::encodeName(env.runtimeDir()).constData(), 0777);
    const QString dir = GetTempDirectory();
    QCOMPARE(dir, QDir::tempPath() + QStringLiteral("/kwill-%1/").arg(geteuid()));
    struct stat st
    {
    };
    QCOMPARE(stat(QFile::encodeName(dir).constData(), &st), 0);
    // The mask drops the file type bits, leaving the permissions to compare: nobody but the owner
    // may enter.
    QCOMPARE(st.st_mode & 0777, 0700u);
}

namespace {

// Sets an environment variable for the object's lifetime.
struct EnvironmentValue
{
    // qgetenv returns an empty array for an unset variable too, so had records which case it was.
    QByteArray name, old;
    bool had;
    EnvironmentValue(const char *n, const QString &value)
        : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        // A null string unsets the variable, while an empty one would set it to nothing.
        if (value.isNull())
            qunsetenv(n);
        else
            qputenv(n, QFile::encodeName(value));
    }
    ~EnvironmentValue()
    {
        if (had)
            qputenv(name.constData(), old);
        else
            qunsetenv(name.constData());
    }
};

// Makes path a folder of another user (nobody), as someone squatting the name.
bool squat(const QString &path, mode_t mode = 0700)
{
    // The mode is set before the folder is given away. The change of owner works for root, which
    // the caller has to make sure of.
    const QByteArray p = QFile::encodeName(path);
    return QDir().mkpath(path) && chmod(p.constData(), mode) == 0 &&
           chown(p.constData(), 65534, 65534) == 0;
}

} // namespace

void TestTempDirectory::squattedSharedFolderFallsBackToCache_data()
{
    QTest::addColumn<QString>("cacheFolder"); // what is at the fallback: "", "squatted", "shared"
    QTest::addColumn<bool>("found");
    // In this row nothing exists at the fallback, so GetTempDirectory has to create the folder
    // itself.
    QTest::newRow("the user's cache") << "" << true;
    QTest::newRow("cache folder squatted too") << "squatted" << false;
    QTest::newRow("cache folder writable by the group") << "shared" << false;
}

// No runtime folder, and another user holds kwill-<uid> in the shared
// temporary folder.
void TestTempDirectory::squattedSharedFolderFallsBackToCache()
{
    QFETCH(QString, cacheFolder);
    QFETCH(bool, found);
    if (geteuid() != 0)
        QSKIP("making a folder of another user needs root");
    IsolatedEnvironment env;
    const QString tmp = env.root() + QStringLiteral("/tmp");
    const QString cache = env.root() + QStringLiteral("/cache");
    // These are destroyed before env, in reverse order, so each variable returns to env's state
    // before env restores the outer one.
    const EnvironmentValue runtime("XDG_RUNTIME_DIR", QString());
    // QDir::tempPath() reads TMPDIR, so the squatted name lies inside the test's own folder
    // instead of the system's.
    const EnvironmentValue tmpdir("TMPDIR", tmp);
    const EnvironmentValue cacheHome("XDG_CACHE_HOME", cache);
    QVERIFY(QDir().mkpath(tmp));
    QVERIFY(squat(tmp + QStringLiteral("/kwill-%1").arg(geteuid())));
    const QString fallback = cache + QStringLiteral("/kwill-tmp");
    if (cacheFolder == QLatin1String("squatted"))
        QVERIFY(squat(fallback));
    // This folder has the right owner; the group's write permission alone must be enough to refuse
    // it.
    if (cacheFolder == QLatin1String("shared")) {
        QVERIFY(QDir().mkpath(fallback));
        QVERIFY(chmod(QFile::encodeName(fallback).constData(), 0770) == 0);
    }

    const QString dir = GetTempDirectory();
    if (!found) {
        QCOMPARE(dir, QString());
        return;
    }
    QCOMPARE(dir, fallback + u'/');
    struct stat st
    {
    };
    QCOMPARE(stat(QFile::encodeName(dir).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
    QCOMPARE(st.st_uid, geteuid());
}

void TestTempDirectory::deleteRemovesLinkNotTarget()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("folder");
    QVERIFY(QDir().mkpath(target + "/inner"));
    const QString link = dir.filePath("link");
    QVERIFY(QFile::link(target, link));
    QVERIFY(DeleteFileOrLink(link));
    // QFileInfo::exists follows links. As the target still stands, false means that the link
    // itself is gone.
    QVERIFY(!QFileInfo::exists(link));
    QVERIFY(QFileInfo::exists(target + "/inner"));
}

void TestTempDirectory::deleteFailureKeepsErrno()
{
    QTemporaryDir dir;
    // Cleared so that a value left by an earlier call cannot pass for the one expected.
    errno = 0;
    QVERIFY(!DeleteFileOrLink(dir.filePath("missing")));
    QCOMPARE(errno, ENOENT);
    // An existing folder is refused with a different error than a missing path.
    QVERIFY(!DeleteFileOrLink(dir.path()));
    QCOMPARE(errno, EISDIR);
}

QTEST_GUILESS_MAIN(TestTempDirectory)
#include "tst_tempdirectory.moc"
