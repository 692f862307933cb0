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
    chmod(QFile::encodeName(env.runtimeDir()).constData(), 0777);
    const QString dir = GetTempDirectory();
    QCOMPARE(dir, QStringLiteral("/tmp/kwill-%1/").arg(geteuid()));
    struct stat st
    {
    };
    QCOMPARE(stat(QFile::encodeName(dir).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);
}

void TestTempDirectory::deleteRemovesLinkNotTarget()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("folder");
    QVERIFY(QDir().mkpath(target + "/inner"));
    const QString link = dir.filePath("link");
    QVERIFY(QFile::link(target, link));
    QVERIFY(DeleteFileOrLink(link));
    QVERIFY(!QFileInfo::exists(link));
    QVERIFY(QFileInfo::exists(target + "/inner"));
}

void TestTempDirectory::deleteFailureKeepsErrno()
{
    QTemporaryDir dir;
    errno = 0;
    QVERIFY(!DeleteFileOrLink(dir.filePath("missing")));
    QCOMPARE(errno, ENOENT);
    QVERIFY(!DeleteFileOrLink(dir.path()));
    QCOMPARE(errno, EISDIR);
}

QTEST_GUILESS_MAIN(TestTempDirectory)
#include "tst_tempdirectory.moc"
