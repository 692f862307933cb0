// The tray icon where the desktop uses StatusNotifierItem: against a
// stand-in watcher on a private session bus (run under dbus-run-session).
#include "notifier/desktop/desktopintegration.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "tests/support/guitest.h"
#include "tests/support/testenv.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>

#include <memory>

using namespace kwillwatch;

namespace {
// Milliseconds, the upper limit for waits on the watcher process and on bus replies.
constexpr int Wait = 15000;
const QString ItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// Points the service, accounts and update hosts at the loopback address, so that requests to them
// stay on this machine.
Config nowhere()
{
    Config c;
    c.serviceHost = c.accountsHost = c.updateServerHost = QStringLiteral("127.0.0.1:9");
    c.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
    c.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
    return c;
}

struct MenuItem
{
    QString label;
    QString type;
    bool visible = true;
};

// One level of a com.canonical.dbusmenu layout: (ia{sv}av).
QList<MenuItem> menuItems(const QDBusArgument &layout)
{
    // The layout is a structure of an id, a property map and an array of variants, each wrapping a
    // child of the same shape. The reads must follow that order, because a QDBusArgument is
    // consumed as it is read.
    QList<MenuItem> items;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap p;
        item.beginStructure();
        item >> childId >> p;
        // The child's own array of children is left unread, as only one level is wanted.
        item.endStructure();
        // The protocol leaves out properties that have their default value, so a missing "visible"
        // means shown.
        items.append({p.value(QStringLiteral("label")).toString(),
                      p.value(QStringLiteral("type")).toString(),
                      p.value(QStringLiteral("visible"), true).toBool()});
    }
    layout.endArray();
    layout.endStructure();
    return items;
}
} // namespace

// Plays the desktop's panel towards the program's tray item. One watcher process serves the whole
// run, while init and cleanup give each test, and each data row, its own environment and window.
// The two sides meet in registered: the watcher's output fills it, and calls to the item go to its
// last entry.
class TestStatusNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void itemRegistersWithTheWatcher();
    void activationsReachTheTrayIcon_data();
    void activationsReachTheTrayIcon();
    void activateShowsAHiddenWindow();
    void activateHidesAShownWindow();
    void menuHoldsTheTrayMenusItems_data();
    void menuHoldsTheTrayMenusItems();

private:
    QDBusMessage callItem(const QString &method, const QVariantList &args,
                          const QString &interface = ItemInterface);
    QVariant itemProperty(const QString &name);

    QProcess watcher;
    QStringList registered;
    std::unique_ptr<IsolatedEnvironment> env;
    std::unique_ptr<TfrmMain> form;
    QNetworkAccessManager network;
};

void TestStatusNotifier::initTestCase()
{
    // The desktop's watcher is there before the program starts, as at login.
    watcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    watcher.start(QStringLiteral(SNI_WATCHER), {});
    QVERIFY(watcher.waitForStarted(Wait));
    // The watcher prints "ready" only once it owns its bus name, so a window created after this
    // finds it there.
    QVERIFY(watcher.waitForReadyRead(Wait));
    QCOMPARE(watcher.readLine().trimmed(), QByteArray("ready"));
    // Connected after the "ready" line has been read, so the handler deals with what follows. One
    // signal may bring several lines or only part of one, hence the loop over complete lines.
    connect(&watcher, &QProcess::readyReadStandardOutput, this, [this] {
        while (watcher.canReadLine()) {
            const QByteArray line = watcher.readLine().trimmed();
            // "registered " is 11 characters long; the rest of the line is the service name.
            if (line.startsWith("registered "))
                registered << QString::fromUtf8(line.mid(11));
        }
    });
}

void TestStatusNotifier::init()
{
    env = std::make_unique<IsolatedEnvironment>();
    form = std::make_unique<TfrmMain>(nowhere(), &network);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    // callItem takes registered.last(), which needs a non-empty list, so no test may start before
    // the item has registered.
    QTRY_VERIFY_WITH_TIMEOUT(!registered.isEmpty(), Wait);
}

void TestStatusNotifier::cleanup()
{
    // The window goes first, while the environment it was created in still exists.
    form.reset();
    env.reset();
    registered.clear(); // the next window registers anew
}

void TestStatusNotifier::cleanupTestCase()
{
    watcher.kill();
    watcher.waitForFinished(Wait);
}

QDBusMessage TestStatusNotifier::callItem(const QString &method, const QVariantList &args,
                                          const QString &interface)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        registered.last(), QStringLiteral("/StatusNotifierItem"), interface, method);
    call.setArguments(args);
    // Asynchronous, so the window keeps handling events while the item answers.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
    // On a timeout the caller gets an invalid message, which has no arguments and does not compare
    // equal to ReplyMessage.
    if (!QTest::qWaitFor([&] { return pending.isFinished(); }, Wait))
        return {};
    return pending.reply();
}

QVariant TestStatusNotifier::itemProperty(const QString &name)
{
    const QDBusMessage reply = callItem(QStringLiteral("Get"), {ItemInterface, name},
                                        QStringLiteral("org.freedesktop.DBus.Properties"));
    // Get wraps the property in a variant. value(0) gives an invalid QVariant when the reply has
    // no arguments, so a failed call shows up as an empty property instead of an out-of-range
    // access.
    return reply.arguments().value(0).value<QDBusVariant>().variant();
}

// The tray is the watcher's item, not an XEmbed icon.
void TestStatusNotifier::itemRegistersWithTheWatcher()
{
    QVERIFY(QSystemTrayIcon::isSystemTrayAvailable());
    QCOMPARE(registered.size(), 1);
    // An item that registers by path is recorded under its caller's unique bus name, which begins
    // with ':'.
    QVERIFY(registered.first().startsWith(QStringLiteral("org.kde.StatusNotifierItem-")) ||
            registered.first().startsWith(u':'));
    QCOMPARE(itemProperty(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    QCOMPARE(itemProperty(QStringLiteral("Category")).toString(),
             QStringLiteral("ApplicationStatus"));
}

void TestStatusNotifier::activationsReachTheTrayIcon_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<int>("doubleClicks");
    // A left click on the item; there is no double-click in this protocol, so
    // the activation is both.
    QTest::newRow("Activate") << "Activate" << QSystemTrayIcon::Trigger << 1 << 1;
    QTest::newRow("SecondaryActivate")
        << "SecondaryActivate" << QSystemTrayIcon::MiddleClick << 0 << 0;
}

// What the desktop's calls become in the program.
void TestStatusNotifier::activationsReachTheTrayIcon()
{
    QFETCH(QString, method);
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(int, clicks);
    QFETCH(int, doubleClicks);
    // The spies are in place before the call, so a signal emitted while the reply is awaited is
    // counted too.
    QSignalSpy activated(form->desktopIntegration()->trayIcon()->systemTrayIcon(),
                         &QSystemTrayIcon::activated);
    QSignalSpy clicked(form->desktopIntegration()->trayIcon(), &TrayIcon::click);
    QSignalSpy doubleClicked(form->desktopIntegration()->trayIcon(), &TrayIcon::dblClick);
    // The two arguments are the screen position x and y that both methods take.
    const QDBusMessage reply = callItem(method, {0, 0});
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(activated.count(), 1, Wait);
    QCOMPARE(activated.first().first().value<QSystemTrayIcon::ActivationReason>(), reason);
    // These counts are compared without further waiting: click and dblClick must have been emitted
    // by the time activated is seen.
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(doubleClicked.count(), doubleClicks);
}

void TestStatusNotifier::activateShowsAHiddenWindow()
{
    // init leaves the window shown, so it is hidden first to give Activate something to bring
    // back.
    form->hide();
    callItem(QStringLiteral("Activate"), {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 3000);
}

void TestStatusNotifier::activateHidesAShownWindow()
{
    // The same call as in the test before, but from the shown state that init leaves: Activate
    // toggles the window.
    callItem(QStringLiteral("Activate"), {0, 0});
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 3000);
}

void TestStatusNotifier::menuHoldsTheTrayMenusItems_data()
{
    // Only the second menu label depends on the window's state; the others are the same in both
    // rows.
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("offered");
    QTest::newRow("window shown") << true << "_Hide Kwillwatch";
    QTest::newRow("window hidden") << false << "_Show Kwillwatch";
}

void TestStatusNotifier::menuHoldsTheTrayMenusItems()
{
    QFETCH(bool, shown);
    QFETCH(QString, offered);
    // Hidden before the menu is asked for, so that the layout reflects the state under test.
    if (!shown)
        form->hide();
    const QString menuPath = itemProperty(QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QVERIFY(!menuPath.isEmpty());
    // The menu is a separate object on the item's service, at a path read from the item, so
    // callItem with its fixed path cannot reach it.
    auto menuCall = [&](const QString &method, const QVariantList &args) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            registered.last(), menuPath, QStringLiteral("com.canonical.dbusmenu"), method);
        call.setArguments(args);
        QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(call);
        if (!QTest::qWaitFor([&] { return pending.isFinished(); }, Wait))
            return QDBusMessage();
        return pending.reply();
    };
    // The panel announces the menu before it draws it, as a right-click does.
    menuCall(QStringLiteral("AboutToShow"), {0});
    // Asks for the children of the root (id 0), at every depth (-1), with all properties (an empty
    // list of names).
    const QDBusMessage layout = menuCall(QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
    // The reply holds a revision number first and the layout second.
    const QList<MenuItem> items = menuItems(layout.arguments().at(1).value<QDBusArgument>());

    QStringList offeredLabels;
    int separators = 0;
    for (const MenuItem &i : items) {
        // Separators are counted whether visible or not, while hidden entries are left out of the
        // labels.
        if (i.type == QLatin1String("separator"))
            ++separators;
        else if (i.visible)
            offeredLabels << i.label;
    }
    // Mnemonics are written with "_" in this protocol.
    QCOMPARE(offeredLabels,
             (QStringList{"_Refresh", offered, "_Watch profiles...", "Start at login", "_Exit"}));
    QCOMPARE(separators, 3);
}

KW_BROWSER_TEST_MAIN(TestStatusNotifier)
#include "tst_statusnotifier.moc"
