/*
 * Checks that SystemEvents emits resumed for a wake signal from the owner of
 * org.freedesktop.login1, and for neither a coming sleep nor another sender. A private dbus-daemon
 * serves all rows: initTestCase starts it and stores its address, connect opens a named connection
 * to it, and cleanupTestCase stops it. Each row sends one PrepareForSleep signal and counts what a
 * QSignalSpy on the watcher catches.
 */
#include "platform/systemevents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

// The wake from sleep, as logind announces it on the system bus. A private
// bus daemon plays the system bus; one client plays logind, another anybody.
class TestSystemEvents : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void wakeFromSleepIsReported_data();
    void wakeFromSleepIsReported();

private:
    QDBusConnection connect(const QString &name);
    QProcess daemon;
    QString address;
};

void TestSystemEvents::initTestCase()
{
    // With --nofork the daemon stays QProcess's own child, so terminate reaches it. It prints its
    // address on standard output, which is why a line there is awaited before anyone connects.
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    QVERIFY2(daemon.waitForStarted(), qPrintable(daemon.errorString()));
    QVERIFY(daemon.waitForReadyRead(10000));
    address = QString::fromLatin1(daemon.readLine().trimmed());
    QVERIFY(!address.isEmpty());
}

void TestSystemEvents::cleanupTestCase()
{
    daemon.terminate();
    daemon.waitForFinished();
}

QDBusConnection TestSystemEvents::connect(const QString &name)
{
    return QDBusConnection::connectToBus(address, name);
}

void TestSystemEvents::wakeFromSleepIsReported_data()
{
    QTest::addColumn<bool>("fromLogind");
    QTest::addColumn<bool>("sleeping");
    QTest::addColumn<int>("resumed");
    QTest::newRow("wake") << true << false << 1;
    QTest::newRow("going to sleep") << true << true << 0;
    QTest::newRow("another client's signal") << false << false << 0;
}

void TestSystemEvents::wakeFromSleepIsReported()
{
    QFETCH(bool, fromLogind);
    QFETCH(bool, sleeping);
    QFETCH(int, resumed);
    // Qt keeps connections by name and gives back the open one when a name repeats, so the row's
    // name makes each row's connections new.
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    QDBusConnection logind = connect(QStringLiteral("logind ") + row);
    QVERIFY(logind.isConnected());
    QVERIFY(logind.interface()->registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection sender = fromLogind ? logind : connect(QStringLiteral("other ") + row);

    kw::platform::SystemEvents events(connect(QStringLiteral("watcher ") + row));
    QVERIFY(events.watchesSleep());
    QSignalSpy spy(&events, &kw::platform::SystemEvents::resumed);
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"));
    signal << sleeping;
    QVERIFY(sender.send(signal));
    // A wake from the right sender arrives; wait a little for what must not.
    if (resumed)
        QTRY_COMPARE(spy.count(), resumed);
    else
        QTest::qWait(300);
    QCOMPARE(spy.count(), resumed);
    // The connection stays open after the row, so the name has to be given up or the next row
    // could not register it.
    logind.interface()->unregisterService(QStringLiteral("org.freedesktop.login1"));
}

QTEST_GUILESS_MAIN(TestSystemEvents)
#include "tst_systemevents.moc"
