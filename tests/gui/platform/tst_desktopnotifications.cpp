/*
 * Drives desktop notifications over a private D-Bus session bus, with Qt's own balloon as the
 * fallback. In most tests a fake service in the same process records each request and answers,
 * refuses or holds it back, while signal spies on the object under test show what it made of the
 * answers. One test puts dunst in the fake's place, and the last drives a real system tray with a
 * mouse click. The bus must be up and its address in the environment before the application object
 * exists, and each test must leave the service name free for the next.
 */
#include "platform/desktopnotifications.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <memory>

using kw::platform::DesktopNotifications;
using kw::platform::TrayBalloon;

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = Service;
// Milliseconds, and an upper limit: the QTRY macros go on as soon as their condition holds, so a
// passing run rarely waits this long.
constexpr int Wait = 10000;

// Helpers die with the test, even when it crashes.
void startTiedToUs(QProcess &p, const QString &program, const QStringList &args)
{
    // Runs in the child between fork and exec, so it has to be set before start(). The setting
    // survives exec, and the kernel then sends SIGTERM when the parent goes.
    p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p.start(program, args);
}

// Asks with SIGTERM first and turns to SIGKILL after five seconds, so a hung helper holds the run
// up for ten seconds at most. A process that never started is left alone, which lets destructors
// and cleanup call this without checking.
void stop(QProcess &p)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate(); // by its pid
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// Blocks until the tool ends and returns its standard output without surrounding white space. The
// exit code is not looked at: a tool that cannot be started gives an empty string, which then
// fails the caller's comparison. No event loop runs meanwhile, so D-Bus signals the tool causes
// are delivered in the caller's next wait.
QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(Wait))
        p.kill();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Asks the bus itself, so it sees an owner in another process, such as dunst, as well as a
// FakeServer in this one.
bool serviceOwned()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(Service);
}

// A private session bus for the whole run: no service files, so nothing is
// started on demand and "no notification service" means exactly that.
class PrivateBus
{
public:
    // Writes the configuration, starts the daemon and publishes its address, in that order. False
    // means no usable bus; a daemon that did start is still stopped by the destructor.
    bool start()
    {
        if (!dir.isValid())
            return false;
        QFile conf(dir.filePath(QStringLiteral("bus.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            return false;
        // The socket is made inside the temporary directory, so it cannot meet the user's own
        // session bus. The policy lets any client own any name, which FakeServer and dunst need to
        // take the service name.
        conf.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>session</type>\n"
            "<listen>unix:dir=" +
            dir.path().toUtf8() +
            "</listen><auth>EXTERNAL</auth>\n"
            "<policy context=\"default\"><allow send_destination=\"*\"/>"
            "<allow own=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n");
        // Closing flushes the text to disk; the daemon would otherwise read an empty or
        // half-written file.
        conf.close();
        daemon.setStandardErrorFile(QProcess::nullDevice());
        // Without forking, the daemon stays our direct child, so the pid that stop() signals is
        // the right one. The address is printed on standard output, which the loop below reads.
        startTiedToUs(daemon, QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + conf.fileName(),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(Wait))
            return false;
        QByteArray address;
        // The address can arrive in pieces, so reading goes on to the line end. The loop also ends
        // when the daemon exits or stays silent for the whole wait.
        while (!address.contains('\n') && daemon.waitForReadyRead(Wait))
            address += daemon.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty())
            return false;
        // Qt reads this variable when the session connection is first opened, and child processes
        // such as dunst and dunstctl inherit it, so they meet on the same bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        return true;
    }
    ~PrivateBus() { stop(daemon); }

private:
    // Declared before the daemon and therefore destroyed after it: the socket's directory outlives
    // the process that listens there.
    QTemporaryDir dir;
    QProcess daemon;
};

// A notification service the test controls, on its own connection (so its
// own unique name), recording what it is asked.
class FakeServer : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // One Notify request with its arguments in the order of the D-Bus method, kept for the test to
    // compare.
    struct Call
    {
        QString appName;
        uint replacesId;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };

    // Refused and held requests are listed too, because Notify records before it decides on an
    // answer.
    QList<Call> calls;
    QList<uint> closed;
    // Requests still waiting for an answer, oldest first. release() and releaseRefused() take from
    // the front, so a test first waits until the list has an entry.
    QList<QDBusMessage> held;
    bool markup = true;
    bool actions = true;
    // Takes precedence over markup and actions: the capability query ends in an error and neither
    // flag is read.
    bool capabilitiesFail = false;
    bool refuse = false;
    bool holdReplies = false;
    // When false, a request to replace 41 gets a new id such as 42; when true, it gets 41 back.
    bool honourReplaces = true;
    // Starts away from 0, which the protocol keeps for "replaces nothing", so a real id can be
    // told from an unset one.
    uint nextId = 41;

    // Each server opens a connection of its own by name. Connecting again under a name still in
    // use would hand back the old connection, which is why leave() drops it.
    explicit FakeServer(const QString &name)
        : connectionName(name), conn(QDBusConnection::connectToBus(
                                    qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), name))
    {
        // The object goes up before the name is claimed, so a client that sees the name can call
        // it at once. Only slots are exported; the test's own helpers stay off the bus.
        conn.registerObject(ObjectPath, this, QDBusConnection::ExportAllSlots);
        registered = conn.registerService(Service);
    }
    ~FakeServer() override { leave(); }

    bool isRegistered() const { return registered; }
    // Gives the name up first, so clients stop finding the service before its object disappears.
    // The flag turns a repeated call into nothing.
    void leave()
    {
        if (!registered)
            return;
        conn.unregisterService(Service);
        conn.unregisterObject(ObjectPath);
        QDBusConnection::disconnectFromBus(connectionName);
        registered = false;
    }
    void emitSignal(const QString &name, const QVariantList &args)
    {
        QDBusMessage s = QDBusMessage::createSignal(ObjectPath, Interface, name);
        s.setArguments(args);
        conn.send(s);
    }
    // Answers the oldest held request with an id the test picks; the one Notify worked out for it
    // was never sent.
    void release(uint id) { conn.send(held.takeFirst().createReply(QVariant::fromValue(id))); }
    void releaseRefused()
    {
        conn.send(held.takeFirst().createErrorReply(QDBusError::Failed, QStringLiteral("refused")));
    }
    // Hides the method of the same name in QDBusContext, which is meant for use during a call;
    // this one works at any time and lets a test send as the service.
    QDBusConnection connection() const { return conn; }

public slots:
    // After sendErrorReply Qt ignores the slot's return value, so the empty list does not reach
    // the caller as an answer.
    QStringList GetCapabilities()
    {
        if (capabilitiesFail) {
            sendErrorReply(QDBusError::NotSupported, QStringLiteral("no"));
            return {};
        }
        QStringList caps{QStringLiteral("body")};
        if (actions)
            caps << QStringLiteral("actions");
        if (markup)
            caps << QStringLiteral("body-markup");
        return caps;
    }
    // Records, then refuses or picks an id, then perhaps holds the answer back. A refused request
    // uses up no id, while a held one may.
    uint Notify(const QString &appName, uint replacesId, const QString &icon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int timeout)
    {
        calls.append({appName, replacesId, icon, summary, body, actions, hints, timeout});
        if (refuse) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
            return 0;
        }
        // The first request replaces 0 and gets 41. A second that replaces 41 gets 41 again if
        // replacing is honoured, otherwise 42.
        const uint id = honourReplaces && replacesId != 0 ? replacesId : nextId++;
        if (holdReplies) {
            // Tells Qt not to send the return value. The message has to be stored now, as it is
            // the way to answer later and is available only during the call.
            setDelayedReply(true);
            held.append(message());
        }
        return id;
    }
    void CloseNotification(uint id) { closed.append(id); }

private:
    QString connectionName;
    QDBusConnection conn;
    bool registered = false;
};

// Sees the service's ActionInvoked signals the way the class does, on the
// same connection; once it has seen a marker, everything sent before it by the
// same sender has reached the class too.
class ActionWatch : public QObject
{
    Q_OBJECT
public:
    QList<QVariantList> seen;
    ActionWatch()
    {
        // The empty service name accepts signals from any sender. Markers from the forging
        // connection must be seen as well as those from the fake service.
        QDBusConnection::sessionBus().connect(QString(), ObjectPath, Interface,
                                              QStringLiteral("ActionInvoked"), this,
                                              SLOT(onAction(QDBusMessage)));
    }
    // An argument list that is too short yields an empty string here, not an out-of-range access.
    bool sawMarker() const
    {
        for (const QVariantList &a : seen)
            if (a.value(1).toString() == QLatin1String("marker"))
                return true;
        return false;
    }
public slots:
    void onAction(const QDBusMessage &m) { seen.append(m.arguments()); }
};

// D-Bus keeps the order of messages from one sender to one receiver, so the marker must go out on
// the same connection as the signals it follows. It lets a test prove that something did not
// happen without a fixed pause.
void sendMarkerFrom(const QDBusConnection &c)
{
    QDBusMessage s =
        QDBusMessage::createSignal(ObjectPath, Interface, QStringLiteral("ActionInvoked"));
    // The fake service counts up from 41 and does not reach this id, and no test offers an action
    // called marker, so the class has nothing to act on.
    s << uint(0xFFFFFFu) << QStringLiteral("marker");
    c.send(s);
}

// QBalloonTip is private to Qt, with no public header, so it is recognised by its class name. Null
// means no balloon is on screen now.
QWidget *visibleBalloonTip()
{
    const auto tops = QApplication::topLevelWidgets();
    for (QWidget *w : tops)
        if (w->isVisible() && QLatin1String(w->metaObject()->className()) == "QBalloonTip")
            return w;
    return nullptr;
}
} // namespace

// Qt Test runs the slots in the order declared. Each test builds its service and its
// DesktopNotifications as locals, so no id or capability carries over; the tray process is the one
// thing shared.
class TestDesktopNotifications : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void cleanupTestCase();

    // Protocol, against a service the test plays.
    void notificationCarriesTheBalloon();
    void bodyIsEscapedOnlyWhereReadAsMarkup_data();
    void bodyIsEscapedOnlyWhereReadAsMarkup();
    void eachNotificationReplacesThePrevious();
    void onlyTheNewestWaitingRequestIsSent();
    void clickCountsOnlyForTheOwnCurrentNotification_data();
    void clickCountsOnlyForTheOwnCurrentNotification();
    void aClickClosesTheNotificationAndCountsOnce();
    void otherActionsOnlyWhereTheServiceShowsThem_data();
    void otherActionsOnlyWhereTheServiceShowsThem();
    void anOtherActionIsToldForItsOwnNotificationOnly();
    void serviceThatComesAndGoes();
    void refusedNotificationIsReportedFailed();
    void aRefusalOfAnOlderRequestShowsNothingOfIt();

    // A real notification service.
    void dunstShowsItAndItsActionIsTheClick();

    // No notification service: Qt's balloon from a tray.
    void qtBalloonWhereNoServiceAnswers_data();
    void qtBalloonWhereNoServiceAnswers();

private:
    void ensureTray();
    // Started by the first row that needs it, kept for the next row and stopped after the last
    // test.
    QProcess trayer;
};

void TestDesktopNotifications::cleanup()
{
    // Runs after each test and data row, once their locals are gone. A name still owned would
    // break the next test that registers a service or expects none.
    QTRY_VERIFY_WITH_TIMEOUT(!serviceOwned(), Wait);
}

void TestDesktopNotifications::cleanupTestCase()
{
    stop(trayer);
}

void TestDesktopNotifications::notificationCarriesTheBalloon()
{
    FakeServer server(QStringLiteral("fake"));
    QVERIFY(server.isRegistered());
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    QVERIFY(n.isAvailable());
    QVERIFY(n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Last post has changed!"), 30000));
    // The fake lives in this thread, so the request and its answer are handled while this wait
    // turns the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    QCOMPARE(shown.at(0).at(0).toUInt(), 41u);
    QCOMPARE(n.currentId(), 41u);
    QCOMPARE(server.calls.size(), 1);
    const FakeServer::Call &c = server.calls.at(0);
    QCOMPARE(c.appName, QStringLiteral("Kwillwatch"));
    // Zero asks for a new notification, as nothing has been shown yet.
    QCOMPARE(c.replacesId, 0u);
    QCOMPARE(c.icon, QStringLiteral("dialog-information"));
    QCOMPARE(c.summary, QStringLiteral("Kwillwatch"));
    QCOMPARE(c.body, QStringLiteral("Last post has changed!"));
    // Actions travel as a flat list of key and label pairs, so two entries are a single action.
    QCOMPARE(c.actions.size(), 2);
    QCOMPARE(c.actions.at(0), QStringLiteral("default"));
    QVERIFY(c.hints.isEmpty());
    QCOMPARE(c.timeout, 30000);
}

void TestDesktopNotifications::bodyIsEscapedOnlyWhereReadAsMarkup_data()
{
    QTest::addColumn<bool>("markup");
    QTest::addColumn<bool>("capabilitiesFail");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");

    // The offer carries the update server's answer as it came.
    const QString offer = QStringLiteral("A new version is available: <img src=x>&amp;.");
    // The ampersand is escaped too: the text's own &amp; becomes &amp;amp; and is displayed as it
    // was written, not decoded.
    QTest::newRow("markup server")
        << true << false << offer
        << QStringLiteral("A new version is available: &lt;img src=x&gt;&amp;amp;.");
    QTest::newRow("plain server") << false << false << offer << offer;
    // Without an answer the text is escaped, as if the service read markup. The false in the first
    // column has no effect here, since the query fails before it is read.
    QTest::newRow("server that cannot say")
        << false << true << QStringLiteral("a<b") << QStringLiteral("a&lt;b");
    // Carriage returns are dropped and line feeds kept, so the two breaks stay two.
    QTest::newRow("line breaks") << true << false
                                 << QStringLiteral("1.2.0.27.\r\n\r\nClick to close")
                                 << QStringLiteral("1.2.0.27.\n\nClick to close");
}

void TestDesktopNotifications::bodyIsEscapedOnlyWhereReadAsMarkup()
{
    QFETCH(bool, markup);
    QFETCH(bool, capabilitiesFail);
    QFETCH(QString, text);
    QFETCH(QString, body);
    FakeServer server(QStringLiteral("fake"));
    server.markup = markup;
    // Set before show(), as the service may be asked for its capabilities from then on.
    server.capabilitiesFail = capabilitiesFail;
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    QVERIFY(n.show(QStringLiteral("Kwillwatch"), text, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    QCOMPARE(server.calls.at(0).body, body);
    QCOMPARE(server.calls.at(0).summary, QStringLiteral("Kwillwatch"));
}

void TestDesktopNotifications::eachNotificationReplacesThePrevious()
{
    FakeServer server(QStringLiteral("fake"));
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Last post has changed!"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Notification has changed!"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Wait);
    QCOMPARE(server.calls.at(0).replacesId, 0u);
    // The first answer gave 41, the second request names it, and the service returns 41 again, so
    // the current id stays the same.
    QCOMPARE(server.calls.at(1).replacesId, 41u);
    QCOMPARE(n.currentId(), 41u);

    // Two objects are two balloons: neither replaces the other's.
    DesktopNotifications other;
    QSignalSpy otherShown(&other, &DesktopNotifications::shown);
    other.show(QStringLiteral("Kwillwatch"), QStringLiteral("x"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(otherShown.count(), 1, Wait);
    // This is the third request on the service but the first of its object, which has no id of its
    // own to replace.
    QCOMPARE(server.calls.at(2).replacesId, 0u);
}

void TestDesktopNotifications::onlyTheNewestWaitingRequestIsSent()
{
    // Requests made before the service has given the first one its id must
    // still replace it, not pile up beside it.
    FakeServer server(QStringLiteral("fake"));
    server.holdReplies = true;
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("first"), 30000);
    // One held entry means the first request has arrived and its id is still unknown to the
    // sender.
    QTRY_COMPARE_WITH_TIMEOUT(server.held.size(), 1, Wait);
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("second"), 30000);
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("third"), 30000);
    // A request that must not come cannot be waited for, so this gives a wrongly sent one time to
    // arrive.
    QTest::qWait(200);
    QCOMPARE(server.calls.size(), 1);
    // The answer sets the waiting text free. "second" was overwritten by "third" in the meantime,
    // so just one more request follows, and it replaces 41.
    server.release(41);
    // release() has already emptied the list, so an entry here can only be the new request.
    QTRY_COMPARE_WITH_TIMEOUT(server.held.size(), 1, Wait);
    QCOMPARE(server.calls.size(), 2);
    QCOMPARE(server.calls.at(1).body, QStringLiteral("third"));
    QCOMPARE(server.calls.at(1).replacesId, 41u);
    server.release(41);
    // Two, not three: "first" and "third" were shown, "second" never left.
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Wait);
    QCOMPARE(server.calls.size(), 2);
}

// What the ActionInvoked signal is made to look like in each data row; just Own should count as a
// click.
enum class Signal
{
    Own,
    OtherProgramsId,
    OtherAction,
    Forged,
    AfterClosed,
    OlderId
};
// Lets QVariant carry the enum, which the test data table needs to store and fetch it.
Q_DECLARE_METATYPE(Signal)

void TestDesktopNotifications::clickCountsOnlyForTheOwnCurrentNotification_data()
{
    QTest::addColumn<Signal>("signal");
    QTest::addColumn<int>("clicks");
    QTest::newRow("own current id, default action") << Signal::Own << 1;
    QTest::newRow("another program's id") << Signal::OtherProgramsId << 0;
    QTest::newRow("another action") << Signal::OtherAction << 0;
    QTest::newRow("own id sent by another client") << Signal::Forged << 0;
    QTest::newRow("own id after it was closed") << Signal::AfterClosed << 0;
    QTest::newRow("the id of an earlier notification") << Signal::OlderId << 0;
}

void TestDesktopNotifications::clickCountsOnlyForTheOwnCurrentNotification()
{
    QFETCH(Signal, signal);
    QFETCH(int, clicks);
    FakeServer server(QStringLiteral("fake"));
    server.honourReplaces = false; // a new id for each, as some services do
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    QSignalSpy clicked(&n, &DesktopNotifications::clicked);
    ActionWatch watch;
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Last post has changed!"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    uint target = n.currentId();
    QString action = QStringLiteral("default");
    // Connection objects are handles, so assigning another one below changes who sends the signal
    // without closing anything.
    QDBusConnection sender = server.connection();
    const QString forgerName = QStringLiteral("forger");
    // A second connection has its own unique bus name, so its signal differs from the genuine one
    // in nothing but the sender.
    QDBusConnection forger =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), forgerName);
    switch (signal) {
    case Signal::Own:
        break;
    case Signal::OtherProgramsId:
        // The fake's ids start at 41, so this one cannot belong to a notification of this test.
        target = 7;
        break;
    case Signal::OtherAction:
        action = QStringLiteral("dismiss");
        break;
    case Signal::Forged:
        sender = forger;
        break;
    case Signal::AfterClosed:
        // Sent on the same connection as the action below, so it arrives first and the id is
        // already out of date when the action comes.
        server.emitSignal(QStringLiteral("NotificationClosed"), {target, 2u});
        break;
    case Signal::OlderId:
        // The target keeps 41 while the new notification gets 42, because replacing is not
        // honoured here.
        n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Notification has changed!"), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Wait);
        QVERIFY(n.currentId() != target);
        break;
    }
    QDBusMessage s =
        QDBusMessage::createSignal(ObjectPath, Interface, QStringLiteral("ActionInvoked"));
    s << target << action;
    sender.send(s);
    // The marker follows the signal under test, so once it is seen the count is final, even where
    // it has to be zero.
    sendMarkerFrom(sender);
    QTRY_VERIFY_WITH_TIMEOUT(watch.sawMarker(), Wait);
    QCOMPARE(clicked.count(), clicks);
    // Frees the name; the next row would otherwise get this connection back.
    QDBusConnection::disconnectFromBus(forgerName);
}

void TestDesktopNotifications::aClickClosesTheNotificationAndCountsOnce()
{
    FakeServer server(QStringLiteral("fake"));
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    QSignalSpy clicked(&n, &DesktopNotifications::clicked);
    ActionWatch watch;
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Last post has changed!"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    server.emitSignal(QStringLiteral("ActionInvoked"), {41u, QStringLiteral("default")});
    // Both signals are sent before the object has handled either, so it must ignore the second by
    // its own state and not rely on the service having closed the notification.
    server.emitSignal(QStringLiteral("ActionInvoked"), {41u, QStringLiteral("default")});
    sendMarkerFrom(server.connection());
    QTRY_VERIFY_WITH_TIMEOUT(watch.sawMarker(), Wait);
    QCOMPARE(clicked.count(), 1);
    // Exactly one close request: the ignored second click must not send another.
    QTRY_COMPARE_WITH_TIMEOUT(server.closed, QList<uint>{41u}, Wait);
    QCOMPARE(n.currentId(), 0u);
}

void TestDesktopNotifications::otherActionsOnlyWhereTheServiceShowsThem_data()
{
    QTest::addColumn<bool>("actions");
    QTest::addColumn<bool>("capabilitiesFail");
    QTest::addColumn<QStringList>("sent");
    const QStringList usual{QStringLiteral("default"), QStringLiteral("Open")};
    QTest::newRow("service with actions")
        << true << false
        << usual + QStringList{QStringLiteral("history"), QStringLiteral("History")};
    QTest::newRow("service without actions") << false << false << usual;
    // A failed query counts as no support for extra actions, although this service would offer
    // them. For markup the same failure leads to escaping, so both take the cautious side.
    QTest::newRow("service that cannot say") << true << true << usual;
}

void TestDesktopNotifications::otherActionsOnlyWhereTheServiceShowsThem()
{
    QFETCH(bool, actions);
    QFETCH(bool, capabilitiesFail);
    QFETCH(QStringList, sent);
    FakeServer server(QStringLiteral("fake"));
    server.actions = actions;
    server.capabilitiesFail = capabilitiesFail;
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    // The second action reuses the key of the built-in click. It is left out, so the key stays
    // unique and its label stays "Open".
    QVERIFY(n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Unread has changed!"), 30000,
                   {{QStringLiteral("history"), QStringLiteral("History")},
                    {QStringLiteral("default"), QStringLiteral("not a second default")}}));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    QCOMPARE(server.calls.at(0).actions, sent);
    // Without actions asked for, the notification is as it always was.
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("x"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Wait);
    QCOMPARE(server.calls.at(1).actions,
             (QStringList{QStringLiteral("default"), QStringLiteral("Open")}));
}

void TestDesktopNotifications::anOtherActionIsToldForItsOwnNotificationOnly()
{
    FakeServer server(QStringLiteral("fake"));
    server.honourReplaces = false; // a new id for each
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    QSignalSpy clicked(&n, &DesktopNotifications::clicked);
    QSignalSpy action(&n, &DesktopNotifications::actionInvoked);
    ActionWatch watch;
    const QList<kw::platform::NotificationAction> history{
        {QStringLiteral("history"), QStringLiteral("History")}};
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Unread has changed!"), 30000, history);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    const uint first = n.currentId();
    // Twice: the first one closes it, the second counts for nothing.
    server.emitSignal(QStringLiteral("ActionInvoked"), {first, QStringLiteral("history")});
    // With the first signal handled, the id is no longer current, so the action count stays at
    // one.
    server.emitSignal(QStringLiteral("ActionInvoked"), {first, QStringLiteral("history")});
    sendMarkerFrom(server.connection());
    QTRY_VERIFY_WITH_TIMEOUT(watch.sawMarker(), Wait);
    QCOMPARE(action.count(), 1);
    QCOMPARE(action.at(0).at(0).toString(), QStringLiteral("history"));
    QCOMPARE(clicked.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(server.closed, QList<uint>{first}, Wait);

    // A later notification without it: its key on the new one is no action.
    watch.seen.clear();
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("A notice"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Wait);
    // The id is current this time but the key was not offered with this notification, so neither
    // the action nor the click is reported. Keys from the earlier one must not linger.
    server.emitSignal(QStringLiteral("ActionInvoked"), {n.currentId(), QStringLiteral("history")});
    sendMarkerFrom(server.connection());
    QTRY_VERIFY_WITH_TIMEOUT(watch.sawMarker(), Wait);
    QCOMPARE(action.count(), 1);
    QCOMPARE(clicked.count(), 0);
}

void TestDesktopNotifications::serviceThatComesAndGoes()
{
    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    QVERIFY(!n.isAvailable());
    // False tells the caller at once that nothing was sent, so it can show the text some other
    // way.
    QVERIFY(!n.show(QStringLiteral("Kwillwatch"), QStringLiteral("x"), 30000));

    auto first = std::make_unique<FakeServer>(QStringLiteral("first"));
    // Checked without turning the event loop in between, so the answer cannot wait for a signal
    // that the service has appeared.
    QVERIFY(n.isAvailable());
    QVERIFY(n.show(QStringLiteral("Kwillwatch"), QStringLiteral("x"), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    first.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!serviceOwned(), Wait);
    QVERIFY(!n.isAvailable());

    // A service started anew must not be asked to replace an id that the old
    // one gave out: there it may be another program's notification.
    FakeServer second(QStringLiteral("second"));
    // Differs from the first service on purpose: had its capabilities been remembered, the body
    // below would arrive as a&lt;b.
    second.markup = false;
    QVERIFY(n.show(QStringLiteral("Kwillwatch"), QStringLiteral("a<b"), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Wait);
    QCOMPARE(second.calls.at(0).replacesId, 0u);
    QCOMPARE(second.calls.at(0).body, QStringLiteral("a<b")); // capabilities asked again
}

void TestDesktopNotifications::refusedNotificationIsReportedFailed()
{
    FakeServer server(QStringLiteral("fake"));
    server.refuse = true;
    DesktopNotifications n;
    QSignalSpy failed(&n, &DesktopNotifications::failed);
    // True even though the service will refuse: it means the request went out, and the refusal
    // arrives later through failed().
    QVERIFY(n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Last post has changed!"), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, Wait);
    // The signal carries the text along, so a listener can show it by other means.
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("Last post has changed!"));
    QCOMPARE(n.currentId(), 0u);
}

void TestDesktopNotifications::aRefusalOfAnOlderRequestShowsNothingOfIt()
{
    // Falling back with the older text would show a stale balloon next to
    // the newer one.
    FakeServer server(QStringLiteral("fake"));
    server.holdReplies = true;
    DesktopNotifications n;
    QSignalSpy failed(&n, &DesktopNotifications::failed);
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("older"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(server.held.size(), 1, Wait);
    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("newer"), 30000);
    // A newer text is already waiting, so this refusal is not reported but makes room for the
    // newer request.
    server.releaseRefused();
    QTRY_COMPARE_WITH_TIMEOUT(server.held.size(), 1, Wait);
    QCOMPARE(server.calls.at(1).body, QStringLiteral("newer"));
    server.releaseRefused();
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, Wait);
    // Looking at the first report is enough: had the older refusal been told, it would stand here.
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("newer"));
}

void TestDesktopNotifications::dunstShowsItAndItsActionIsTheClick()
{
    QTemporaryDir dir;
    QFile conf(dir.filePath(QStringLiteral("dunstrc")));
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // Full markup makes dunst read the body as markup, which the check of its history at the end
    // depends on.
    conf.write("[global]\n    font = DejaVu Sans 11\n    width = 420\n    origin = top-right\n"
               "    offset = 20x20\n    frame_width = 2\n    markup = full\n");
    conf.close();
    QProcess dunst;
    dunst.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startTiedToUs(dunst, QStringLiteral("dunst"), {QStringLiteral("-config"), conf.fileName()});
    QVERIFY(dunst.waitForStarted(Wait));
    // A started process does not own the name yet, and a notification sent before that would find
    // no service.
    QTRY_VERIFY_WITH_TIMEOUT(serviceOwned(), Wait);
    // A failed check returns early, and the guard still stops dunst then. It is declared before
    // the notification object, so that one goes first.
    auto stopDunst = qScopeGuard([&dunst] { stop(dunst); });

    DesktopNotifications n;
    QSignalSpy shown(&n, &DesktopNotifications::shown);
    QSignalSpy clicked(&n, &DesktopNotifications::clicked);
    QVERIFY(n.isAvailable());
    QVERIFY(n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Last post has changed!"), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, Wait);
    const uint id = n.currentId();
    QVERIFY(id != 0);
    // The macro evaluates its expression again on each try, so dunstctl is run until dunst has
    // drawn the notification.
    QTRY_COMPARE_WITH_TIMEOUT(
        run(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")}),
        QStringLiteral("1"), Wait);

    n.show(QStringLiteral("Kwillwatch"), QStringLiteral("Notification has changed! <&>"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 2, Wait);
    // The same id and a displayed count still at one show that dunst replaced the text and did not
    // stack a second notification.
    QCOMPARE(n.currentId(), id);
    QCOMPARE(
        run(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")}),
        QStringLiteral("1"));

    const QString shot = qEnvironmentVariable("KW_BALLOON_SCREENSHOT");
    if (!shot.isEmpty()) {
        QTest::qWait(500); // let dunst draw
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    }

    // Invokes the action from outside this process, so the click takes the same road over the bus
    // as a user's.
    run(QStringLiteral("dunstctl"), {QStringLiteral("action"), QStringLiteral("0")});
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, Wait);
    // The click closed it, so dunst keeps it in its history, as it was shown.
    QTRY_COMPARE_WITH_TIMEOUT(
        run(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")}),
        QStringLiteral("0"), Wait);
    // The entries sit in an array inside the "data" array. Should a step be missing, Qt's JSON
    // classes give empty values, and the size check fails instead of the test crashing.
    const QJsonArray history =
        QJsonDocument::fromJson(
            run(QStringLiteral("dunstctl"), {QStringLiteral("history")}).toUtf8())
            .object()
            .value(QStringLiteral("data"))
            .toArray()
            .at(0)
            .toArray();
    QCOMPARE(history.size(), 1);
    const QJsonObject entry = history.at(0).toObject();
    // dunst wraps each value in an object with its type; the value itself is under "data".
    auto field = [&entry](const char *name) {
        return entry.value(QLatin1String(name))
            .toObject()
            .value(QStringLiteral("data"))
            .toVariant();
    };
    QCOMPARE(field("id").toUInt(), id);
    QCOMPARE(field("summary").toString(), QStringLiteral("Kwillwatch"));
    QCOMPARE(field("appname").toString(), QStringLiteral("Kwillwatch"));
    // dunst reads markup here, so the text went as entities and shows as written.
    QCOMPARE(field("body").toString(), QStringLiteral("Notification has changed! &lt;&amp;&gt;"));
    QCOMPARE(clicked.count(), 1);
}

void TestDesktopNotifications::ensureTray()
{
    // The second data row finds the tray of the first still running and uses it again.
    if (trayer.state() != QProcess::NotRunning)
        return;
    startTiedToUs(trayer, QStringLiteral("trayer"),
                  {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                   QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                   QStringLiteral("--width"), QStringLiteral("120"), QStringLiteral("--height"),
                   QStringLiteral("24")});
    QVERIFY(trayer.waitForStarted(Wait));
    // The process runs before it has taken over the tray, and an icon shown too early would have
    // nowhere to dock.
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), Wait);
}

void TestDesktopNotifications::qtBalloonWhereNoServiceAnswers_data()
{
    QTest::addColumn<bool>("refusingService");
    QTest::newRow("no service on the bus") << false;
    QTest::newRow("a service that refuses") << true;
}

void TestDesktopNotifications::qtBalloonWhereNoServiceAnswers()
{
    QFETCH(bool, refusingService);
    ensureTray();
    // Stays null in the row without a service, which later checks use to tell the rows apart.
    std::unique_ptr<FakeServer> server;
    if (refusingService) {
        server = std::make_unique<FakeServer>(QStringLiteral("fake"));
        server->refuse = true;
    }
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(pixmap)};
    tray.show();
    // Built after the icon it points to, so it is destroyed before it.
    TrayBalloon balloon(&tray);
    QSignalSpy clicked(&balloon, &TrayBalloon::clicked);
    QTest::qWait(300); // the tray docks the icon
    // The fallback is reached in two ways: at once when no service is there, or after the
    // service's refusal has come back.
    balloon.show(QStringLiteral("Kwillwatch"), QStringLiteral("Last post has changed!"), 30000);
    QWidget *tip = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tip = visibleBalloonTip()) != nullptr, Wait);
    // Shows that the service was asked first, and once, before Qt's balloon took over.
    if (server)
        QCOMPARE(server->calls.size(), 1);
    QString shot = qEnvironmentVariable("KW_BALLOON_SCREENSHOT");
    if (!shot.isEmpty() && !refusingService) {
        // Gives the picture its own name, such as a-tray.png for a.png, so it does not overwrite
        // the one taken with dunst.
        shot.replace(QLatin1String(".png"), QLatin1String("-tray.png"));
        QTest::qWait(300);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), shot});
    }
    // Worked out before the click, because the balloon may be gone afterwards. xdotool needs
    // screen coordinates, not the widget's own.
    const QPoint at = tip->mapToGlobal(tip->rect().center());
    // A real pointer click through the X server, so Qt's balloon has to receive and handle it
    // itself.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
         QStringLiteral("click"), QStringLiteral("1")});
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, Wait);
    QTRY_VERIFY_WITH_TIMEOUT(visibleBalloonTip() == nullptr, Wait);
}

int main(int argc, char *argv[])
{
    // The bus comes first: the application may open its session connection early.
    PrivateBus bus;
    if (!bus.start()) {
        std::fprintf(stderr, "could not start a private session bus\n");
        return 1;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kwillwatch"));
    // Closing a balloon could otherwise count as closing the last window and end the application
    // in the middle of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    int result;
    {
        // The inner scope destroys the test object while the application still exists. The bus was
        // created first and goes last, after the application.
        TestDesktopNotifications tc;
        result = QTest::qExec(&tc, argc, argv);
    }
    // The number of failed tests, so zero means success to the caller.
    return result;
}

#include "tst_desktopnotifications.moc"
