/*
 * Checks which of several starts becomes the first instance and how the others reach it, through a
 * socket and a lock file beside it. A start is either a SingleInstance in this process or a Probe,
 * which runs the instance probe as a real process and collects the lines it prints. Tests make an
 * IsolatedEnvironment before either, so the socket path lies in folders of their own. Waits use
 * the QTRY macros, which keep events running for the instances that live here.
 */
#include "notifier/desktop/singleinstance.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using kwillwatch::SingleInstance;

namespace {
// Milliseconds. An upper bound only: a wait ends as soon as its condition holds.
constexpr int Wait = 15000;

// One start of the probe; its output lines as they come.
class Probe
{
public:
    explicit Probe(const QString &path, const QStringList &more = {})
    {
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(INSTANCE_PROBE), QStringList{path} + more);
    }
    // The end of input makes a probe that is the first instance quit by itself. One started with
    // "lock" does not read its input, so it takes the kill to end it.
    ~Probe()
    {
        p.closeWriteChannel();
        if (!p.waitForFinished(Wait)) {
            p.kill();
            p.waitForFinished(Wait);
        }
    }
    // Reading empties the process's buffer, so the text is gathered in out and each call returns
    // all lines so far. That lets a QTRY comparison call this again and again.
    QStringList lines()
    {
        out += QString::fromUtf8(p.readAllStandardOutput());
        return out.split(u'\n', Qt::SkipEmptyParts);
    }
    QProcess p;

private:
    QString out;
};
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void socketLivesInThePrivateFolder();
    void laterStartAsksTheFirstAndEnds();
    void runningFirstProcessIsAsked();
    void leftoversOfADeadInstanceDoNotCount_data();
    void leftoversOfADeadInstanceDoNotCount();
    void releasedInstanceLetsTheNextStartRun();
    void requestIsPassedOn_data();
    void requestIsPassedOn();
    void clientThatSaysNoLineIsDropped_data();
    void clientThatSaysNoLineIsDropped();
    void stuckLockDoesNotStartASecondInstance();
    void takenTemporaryFolderFallsBackToTheCache();
};

void TestSingleInstance::socketLivesInThePrivateFolder()
{
    IsolatedEnvironment env;
    SingleInstance instance;
    QCOMPARE(instance.socketPath(), env.runtimeDir() + QStringLiteral("/Kwillwatch.sock"));
}

void TestSingleInstance::laterStartAsksTheFirstAndEnds()
{
    IsolatedEnvironment env;
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QCOMPARE(first.claim(), SingleInstance::First);
    for (int n = 1; n <= 2; ++n) {
        Probe later(first.socketPath());
        QTRY_COMPARE_WITH_TIMEOUT(later.p.state(), QProcess::NotRunning, Wait);
        QCOMPARE(later.p.exitCode(), 0);
        QCOMPARE(later.lines(), QStringList{QStringLiteral("another")});
        // Compared without a wait: once the later start has ended, its request must already have
        // been signalled here.
        QCOMPARE(shows.count(), n);
    }
}

void TestSingleInstance::runningFirstProcessIsAsked()
{
    IsolatedEnvironment env;
    // A passing instance that claims nothing, made just to learn the path.
    const QString path = SingleInstance().socketPath();
    Probe first(path);
    QTRY_COMPARE_WITH_TIMEOUT(first.lines(), QStringList{QStringLiteral("first")}, Wait);
    SingleInstance later;
    QCOMPARE(later.claim(), SingleInstance::Another);
    QTRY_COMPARE_WITH_TIMEOUT(first.lines(),
                              (QStringList{QStringLiteral("first"), QStringLiteral("show")}), Wait);
}

void TestSingleInstance::leftoversOfADeadInstanceDoNotCount_data()
{
    // The line the probe prints before it is killed, which also selects how it is started.
    QTest::addColumn<QString>("killed");
    QTest::newRow("a first instance killed while running") << "first";
    QTest::newRow("a start killed while deciding") << "locked";
}

void TestSingleInstance::leftoversOfADeadInstanceDoNotCount()
{
    QFETCH(QString, killed);
    IsolatedEnvironment env;
    const QString path = SingleInstance().socketPath();
    {
        Probe dead(path, killed == QLatin1String("locked") ? QStringList{QStringLiteral("lock")}
                                                           : QStringList{});
        QTRY_COMPARE_WITH_TIMEOUT(dead.lines(), QStringList{killed}, Wait);
        dead.p.kill();
        QVERIFY(dead.p.waitForFinished(Wait));
    }
    // The kill left no chance to clean up. If nothing were left behind, the claim below would
    // prove nothing.
    QVERIFY(
        QFile::exists(killed == QLatin1String("first") ? path : path + QStringLiteral(".lock")));
    SingleInstance next;
    QSignalSpy shows(&next, &SingleInstance::showRequested);
    QCOMPARE(next.claim(), SingleInstance::First);
    // Being first is not enough: a later start must also reach the new instance at the path the
    // dead one used.
    Probe later(path);
    QTRY_COMPARE_WITH_TIMEOUT(later.lines(), QStringList{QStringLiteral("another")}, Wait);
    QTRY_COMPARE_WITH_TIMEOUT(shows.count(), 1, Wait);
}

void TestSingleInstance::releasedInstanceLetsTheNextStartRun()
{
    IsolatedEnvironment env;
    SingleInstance first;
    QCOMPARE(first.claim(), SingleInstance::First);
    first.release();
    // The object is still alive here, so it is release and not the destructor that removes the
    // socket.
    QVERIFY(!QFile::exists(first.socketPath()));
    Probe next(first.socketPath());
    QTRY_COMPARE_WITH_TIMEOUT(next.lines(), QStringList{QStringLiteral("first")}, Wait);
}

void TestSingleInstance::requestIsPassedOn_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("shows");
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<int>("profiles");
    QTest::newRow("show") << QStringLiteral("show") << 1 << 0 << 0;
    QTest::newRow("refresh") << QStringLiteral("refresh") << 0 << 1 << 0;
    QTest::newRow("profiles") << QStringLiteral("profiles") << 0 << 0 << 1;
}

void TestSingleInstance::requestIsPassedOn()
{
    QFETCH(QString, request);
    IsolatedEnvironment env;
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QSignalSpy refreshes(&first, &SingleInstance::refreshRequested);
    QSignalSpy profiles(&first, &SingleInstance::profilesRequested);
    QCOMPARE(first.claim(), SingleInstance::First);
    Probe later(first.socketPath(), {request});
    QTRY_COMPARE_WITH_TIMEOUT(later.p.state(), QProcess::NotRunning, Wait);
    QCOMPARE(later.lines(), QStringList{QStringLiteral("another")});
    // Waits for one signal of whichever kind; the checks below then tell whether it was the right
    // one.
    QTRY_COMPARE_WITH_TIMEOUT(shows.count() + refreshes.count() + profiles.count(), 1, Wait);
    QTEST(int(shows.count()), "shows");
    QTEST(int(refreshes.count()), "refreshes");
    QTEST(int(profiles.count()), "profiles");
}

void TestSingleInstance::clientThatSaysNoLineIsDropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing at all") << QByteArray();
    // Longer than RequestLimit and without a line break, so the server has to give up by length or
    // by time.
    QTest::newRow("a line that never ends") << QByteArray(SingleInstance::RequestLimit + 8, 'x');
    QTest::newRow("a short start of a line") << QByteArray("sho");
}

void TestSingleInstance::clientThatSaysNoLineIsDropped()
{
    QFETCH(QByteArray, sent);
    IsolatedEnvironment env;
    SingleInstance first;
    QSignalSpy shows(&first, &SingleInstance::showRequested);
    QCOMPARE(first.claim(), SingleInstance::First);
    QLocalSocket client;
    client.connectToServer(first.socketPath());
    QVERIFY(client.waitForConnected(Wait));
    client.write(sent);
    client.flush();
    // Only the server ends the connection: the client waits for ever.
    QTRY_COMPARE_WITH_TIMEOUT(client.state(), QLocalSocket::UnconnectedState, Wait);
    QCOMPARE(shows.count(), 0);
}

void TestSingleInstance::stuckLockDoesNotStartASecondInstance()
{
    IsolatedEnvironment env;
    const QString path = SingleInstance().socketPath();
    Probe first(path);
    QTRY_COMPARE_WITH_TIMEOUT(first.lines(), QStringList{QStringLiteral("first")}, Wait);
    // A start that hangs while it holds the lock.
    Probe stuck(path, {QStringLiteral("lock")});
    QTRY_COMPARE_WITH_TIMEOUT(stuck.lines(), QStringList{QStringLiteral("locked")}, Wait);
    SingleInstance later;
    // The lock cannot be had, yet the claim must return and must find the running instance. The
    // check of the socket file at the end makes sure it was not cleared away as a leftover.
    QCOMPARE(later.claim(), SingleInstance::Another);
    QTRY_COMPARE_WITH_TIMEOUT(first.lines(),
                              (QStringList{QStringLiteral("first"), QStringLiteral("show")}), Wait);
    QVERIFY(QFile::exists(path));
}

void TestSingleInstance::takenTemporaryFolderFallsBackToTheCache()
{
    IsolatedEnvironment env;
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const QByteArray oldTmp = qgetenv("TMPDIR");
    // Runs on an early return from a failed check too, so later tests get the old values back.
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CACHE_HOME", oldCache);
        qputenv("TMPDIR", oldTmp);
    });
    // Another user holds both the runtime folder and the shared one.
    const QString shared = env.root() + QStringLiteral("/tmp");
    const QString taken = shared + QStringLiteral("/kwill-%1").arg(geteuid());
    QVERIFY(QDir().mkpath(taken));
    // Giving a folder away takes root's rights, and root could still write there. So it is the
    // owner, not a failed write, that has to rule both folders out.
    for (const QString &folder : {env.runtimeDir(), taken})
        QVERIFY(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
    qputenv("TMPDIR", QFile::encodeName(shared));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(env.root() + QStringLiteral("/cache")));
    SingleInstance first;
    QVERIFY2(first.socketPath().startsWith(env.root() + QStringLiteral("/cache/")),
             qPrintable(first.socketPath()));
    QCOMPARE(first.claim(), SingleInstance::First);
    SingleInstance later;
    // Both starts must settle on the same fallback, or each would be first on a socket of its own.
    QCOMPARE(later.socketPath(), first.socketPath());
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
