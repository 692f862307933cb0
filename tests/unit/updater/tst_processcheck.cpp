/*
 * Tests the process list, the search for a running program and the write-open check against real
 * processes, which are copies of /bin/sleep started under chosen paths in a temporary folder. A
 * RunningCopy runs for as long as its scope lasts. The folder is declared before the copy, so it
 * is destroyed after it, once the process has ended.
 */
#include "platform/processlist.h"
#include "platform/writeopen.h"
#include "updater/processcheck.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A copy of sleep under a name of the test's choosing, running until the end.
struct RunningCopy
{
    QProcess process;
    explicit RunningCopy(const QString &path)
    {
        QFile::copy(QStringLiteral("/bin/sleep"), path);
        // Execution is needed to start the copy. Write permission matters to
        // writeOpenRefusesRunningExecutable: without it the refusal could come from the file's
        // mode and not from the running process.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        process.start(path, {QStringLiteral("60")});
        process.waitForStarted();
    }
    ~RunningCopy()
    {
        process.kill();
        // Waiting makes sure the process is gone when the scope ends, which the second check in
        // writeOpenRefusesRunningExecutable depends on.
        process.waitForFinished();
    }
};

} // namespace

class TestProcessCheck : public QObject
{
    Q_OBJECT
private slots:
    void listHoldsOwnExecutable();
    void deletedExecutableListedByItsPath();
    void isProcessRunning_data();
    void isProcessRunning();
    void writeOpenRefusesRunningExecutable();
};

void TestProcessCheck::listHoldsOwnExecutable()
{
    QStringList list;
    kw::platform::ListProcesses(&list);
    QVERIFY(list.contains(QCoreApplication::applicationFilePath()));
    kw::platform::ListProcesses(nullptr); // no list: nothing happens
}

void TestProcessCheck::deletedExecutableListedByItsPath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone"));
    RunningCopy copy(path);
    // Linux lets a running program's file be removed and then adds " (deleted)" to the path in
    // /proc. The list must give the path without that ending.
    QVERIFY(QFile::remove(path));
    QStringList list;
    kw::platform::ListProcesses(&list);
    QVERIFY(list.contains(path));
    QVERIFY(!list.contains(path + QStringLiteral(" (deleted)")));
}

// For each row both kwn.exe and kwn.exe-é are running, so a row expecting false shows that neither
// of them matched.
void TestProcessCheck::isProcessRunning_data()
{
    QTest::addColumn<QString>("query"); // {dir} stands for the folder of the copy
    QTest::addColumn<bool>("fullPath");
    QTest::addColumn<bool>("found");

    QTest::newRow("own path") << "{dir}/kwn.exe" << true << true;
    QTest::newRow("A-Z case differs") << "{DIR}/KWN.EXE" << true << true;
    QTest::newRow("other folder, same name") << "/opt/elsewhere/kwn.exe" << true << false;
    QTest::newRow("by name, any folder") << "KWN.exe" << false << true;
    // Without fullPath only the file name is compared, so a query that holds a folder finds
    // nothing even though that very path is running.
    QTest::newRow("by name, whole path given") << "{dir}/kwn.exe" << false << false;
    QTest::newRow("non-ASCII case is not folded") << "{dir}/kwn.exe-É" << true << false;
    QTest::newRow("non-ASCII exact") << "{dir}/kwn.exe-é" << true << true;
}

void TestProcessCheck::isProcessRunning()
{
    QFETCH(QString, query);
    QFETCH(bool, fullPath);
    QFETCH(bool, found);
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kwprocXXXXXX"));
    RunningCopy a(dir.filePath(QStringLiteral("kwn.exe")));
    RunningCopy b(dir.filePath(QStringLiteral("kwn.exe-é")));
    // The folder's own letters are plain ASCII here, so {DIR} only changes a-z.
    query.replace(QStringLiteral("{dir}"), dir.path());
    // QString::replace minds case by default, so the replacement before this one leaves {DIR}
    // alone.
    query.replace(QStringLiteral("{DIR}"), dir.path().toUpper());
    QCOMPARE(relayne::IsProcessRunning(query, fullPath), found);
}

void TestProcessCheck::writeOpenRefusesRunningExecutable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kwn"));
    {
        // The inner block ends the process before the same path is tried again.
        RunningCopy copy(path);
        QVERIFY(!kw::platform::CanOpenForWriting(path));
    }
    QVERIFY(kw::platform::CanOpenForWriting(path));
    QVERIFY(!kw::platform::CanOpenForWriting(dir.filePath(QStringLiteral("missing"))));
}

QTEST_GUILESS_MAIN(TestProcessCheck)
#include "tst_processcheck.moc"
