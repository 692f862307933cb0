/*
 * Checks the notifier's self-update from the version check to the started updater: the answers of
 * a simulated update server, the balloon with the offer, the confirmation dialog, and writing and
 * running the updater program. The test functions build their own isolated environment, form and,
 * where a server is needed, simulator, and share only the network manager. No real updater takes
 * part: a resource named UPDATER is registered for the length of a test and contains either a
 * small recording program or bytes that cannot run. The recording program writes its process id,
 * working folder and arguments to the path in KW_FAKE_UPDATER_OUT; the tests read that record and
 * end the process. startupCheckDone has to come before checkVersion, because a check started while
 * another is under way is skipped.
 */
#include "common/updaterhandoff.h"
#include "locale/gettext.h"
#include "notifier/desktop/trayicon.h"
#include "notifier/frmmain.h"
#include "notifier/update/updateclient.h"
#include "notifier/update/versioncheck.h"
#include "notifier/windowtimer.h"
#include "platform/module.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QResource>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>

#include <optional>

#include <csignal>
#include <unistd.h>

using namespace kwillwatch;

namespace {
const QString Own = QStringLiteral("1.2.0.26");

// sim may be null. The version check then goes to the same local address as the stream page, where
// the tests expect no server to answer.
Config configFor(const SimulatorProcess *sim)
{
    Config c;
    // No stream page: no alert can replace a balloon under test.
    c.serviceHost = QStringLiteral("127.0.0.1:9");
    c.accountsHost = c.serviceHost;
    c.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
    c.updateServerHost = sim ? sim->updateHost() : QStringLiteral("127.0.0.1:9");
    // Comes back as the /target= argument of the updater, which updateWritesAndStartsTheUpdater
    // compares.
    c.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
    return c;
}

// The English text of the balloon, with the CR LF line ends the program uses. An empty version
// gives "available: ." and is what a version of more than 20 characters leads to.
QString offer(const QString &version)
{
    return QStringLiteral("A new version is available: ") + version +
           QStringLiteral(".\r\n\r\nClick to close Kwillwatch and update your version.");
}

// Waits until the start-up check of the form is over, so that a check the
// test starts is not skipped as a second one.
bool startupCheckDone(TfrmMain &form)
{
    // The spy has to exist before the posted events are delivered, since they start the check.
    // Without that delivery, a check not yet sent would look like one that is over, as busy() is
    // false in both cases.
    QSignalSpy done(form.updateClient()->versionCheck(), &VersionCheck::finished);
    // The check is sent by the window's deferred start.
    QCoreApplication::sendPostedEvents(&form);
    // The 15 seconds on top of the check's own time-out let a stalled check end by itself instead
    // of failing this wait.
    return !form.updateClient()->versionCheck()->busy() ||
           done.wait(VersionCheck::TimeoutMs + 15000);
}

// Asks the server now and waits for the answer (the server's own time-out
// included: a stall ends after 30 s).
bool checkVersion(TfrmMain &form)
{
    // The result tells only that the check has ended, not how; callers judge the outcome by the
    // balloon.
    QSignalSpy done(form.updateClient()->versionCheck(), &VersionCheck::finished);
    form.updateClient()->CheckVersion();
    return done.wait(VersionCheck::TimeoutMs + 15000);
}

TrayIcon *trayOf(const TfrmMain &form)
{
    return form.findChild<TrayIcon *>(QStringLiteral("trycnNotify"));
}

QSpinBox *intervalOf(const TfrmMain &form)
{
    return form.findChild<QSpinBox *>(QStringLiteral("spedInterval"));
}

// The kind of the last balloon a spy on TrayIcon::balloonShown saw, -1 for none.
int lastKind(const QSignalSpy &shown)
{
    // The empty case does occur: QTRY_COMPARE calls this before the first balloon is there, and
    // last() must not be used on an empty list.
    return shown.isEmpty() ? -1 : shown.last().at(2).toInt();
}

// The stand-in updater as resource UPDATER for as long as the object lives.
struct FakeUpdaterResource
{
    // ok has to be verified first: without the resource, a test would end up in the case of the
    // missing updater instead of its own. Unregistering matters too, as
    // missingResourceShowsTheErrorBox needs the name to be free.
    FakeUpdaterResource() { ok = QResource::registerResource(QStringLiteral(FAKE_UPDATER_RCC)); }
    ~FakeUpdaterResource() { QResource::unregisterResource(QStringLiteral(FAKE_UPDATER_RCC)); }
    bool ok = false;
};

// Bytes no system can run, as resource UPDATER for as long as the object lives.
struct BrokenUpdaterResource
{
    // Uses the same resource name as FakeUpdaterResource, so a test creates one or the other and
    // not both.
    BrokenUpdaterResource()
    {
        ok = QResource::registerResource(QStringLiteral(BROKEN_UPDATER_RCC));
    }
    ~BrokenUpdaterResource() { QResource::unregisterResource(QStringLiteral(BROKEN_UPDATER_RCC)); }
    bool ok = false;
};

// What the stand-in updater recorded: pid, working folder, argv.
QStringList fakeRecord(const QString &path)
{
    // A file that cannot be opened gives an empty list. Callers read it with value(), which then
    // returns empty strings instead of failing.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The record ends with a line break, so the split leaves an empty piece at the end, which is
    // dropped. What remains is the process id, the folder, argv[0] and the arguments: eight lines
    // for five arguments.
    QStringList lines = QString::fromLocal8Bit(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Ends a stand-in updater this test started, by its id.
void endFake(const QStringList &record)
{
    // An empty record has no number at position 0, so ok is false and nothing is signalled.
    // Numbers up to 1 are refused as well: for kill, 0 means the caller's own process group, -1
    // nearly every process, and 1 is the system's first process.
    bool ok = false;
    const int pid = record.value(0).toInt(&ok);
    if (ok && pid > 1)
        ::kill(pid, SIGTERM);
}
} // namespace

class TestUpdateClient : public QObject
{
    Q_OBJECT
private slots:
    void versionAnswers_data();
    void versionAnswers();
    void windowRespondsWhileTheServerStalls();
    void alertAfterOfferReplacesTheOffer();
    void offerInFrench();
    void confirmationDialog();
    void updateWritesAndStartsTheUpdater();
    void secondUpdateWhileTheFirstRunsWarns();
    void missingResourceShowsTheErrorBox();
    void unwritableUpdaterShowsTheErrorBox();
    void updaterThatDoesNotStartKeepsTheNotifier();
    void offeredVersionGoesToTheUpdater();
    void noPrivateFolderIsSaid();

private:
    // Outlives the forms, which are locals of the test functions and are given a pointer to it.
    QNetworkAccessManager network;
};

void TestUpdateClient::versionAnswers_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("balloon"); // empty: nothing is shown
    QTest::newRow("own version") << true << "none" << Own << "";
    QTest::newRow("higher") << true << "none"
                            << "1.2.0.27" << offer("1.2.0.27");
    // Only a newer version is offered: an older build would roll the program back.
    QTest::newRow("lower") << true << "none"
                           << "1.1.9.0"
                           << "";
    QTest::newRow("higher, compared as numbers") << true << "none"
                                                 << "1.2.0.100" << offer("1.2.0.100");
    QTest::newRow("own version with CR LF") << true << "crlf" << Own << "";
    // The answer has to be the bare version: with a line break attached, even a higher one is not
    // offered. The row above could not show this, as the own version brings no offer anyway.
    QTest::newRow("higher version with CR LF") << true << "crlf"
                                               << "1.2.0.27"
                                               << "";
    QTest::newRow("not a version") << true << "len20"
                                   << "1.2.0.27"
                                   << "";
    // 5 + 1 + 5 + 1 + 5 + 1 + 2 makes 20 characters, the longest version that is shown.
    QTest::newRow("20 characters whole") << true << "none"
                                         << "10000.10000.10000.10" << offer("10000.10000.10000.10");
    // One digit more makes 21 characters. The offer is still made, but its version is left empty.
    QTest::newRow("21 characters left out") << true << "none"
                                            << "10000.10000.10000.100" << offer("");
    // This row and those after it serve a higher version, so silence can only come from the failed
    // answer and not from the comparison.
    QTest::newRow("404") << true << "404"
                         << "1.2.0.27"
                         << "";
    QTest::newRow("500") << true << "500"
                         << "1.2.0.27"
                         << "";
    QTest::newRow("redirect") << true << "redirect"
                              << "1.2.0.27"
                              << "";
    // The simulator runs in this row too, but the form is not told its address.
    QTest::newRow("no server") << false << "none"
                               << "1.2.0.27"
                               << "";
}

void TestUpdateClient::versionAnswers()
{
    QFETCH(bool, server);
    QFETCH(QString, fault);
    QFETCH(QString, version);
    QFETCH(QString, balloon);
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    // The check at start-up is given the own version and offers nothing. The spy is created after
    // it, so it sees only the check under test.
    QVERIFY(sim.control({{"version", Own}}));
    TfrmMain form(configFor(server ? &sim : nullptr), &network);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(startupCheckDone(form), 20000);
    QVERIFY(sim.control({{"version", version}, {"versionfault", fault}}));

    QSignalSpy shown(trayOf(form), &TrayIcon::balloonShown);
    QVERIFY(checkVersion(form));
    // A check does not open a dialog, neither with an offer nor after a failure.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    if (balloon.isEmpty()) {
        QCOMPARE(shown.count(), 0);
    } else {
        QCOMPARE(shown.count(), 1);
        // Compared as bytes: the framework cannot print line breaks of a failure here.
        QCOMPARE(trayOf(form)->balloonHint().toUtf8(), balloon.toUtf8());
        QCOMPARE(lastKind(shown), int(BalloonKind::UpdateOffer));
        QCOMPARE(shown.at(0).at(0).toString(), QStringLiteral("Kwillwatch"));
    }
}

void TestUpdateClient::windowRespondsWhileTheServerStalls()
{
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    QVERIFY(sim.control({{"version", Own}}));
    TfrmMain form(configFor(&sim), &network);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY_WITH_TIMEOUT(startupCheckDone(form), 20000);
    QVERIFY(sim.control({{"version", "1.2.0.27"}, {"versionfault", "stall"}}));

    // Typing into the interval box while the check waits: a person at work.
    bool typedWhileWaiting = false;
    // Fires inside the wait of checkVersion, one second into the stalled request. If the check
    // blocked the event loop, this would run only after its end, busy() would be false and the
    // flag would stay down.
    QTimer::singleShot(1000, &form, [&] {
        intervalOf(form)->setFocus();
        // With the old value selected, the 7 replaces it instead of being added to its digits.
        intervalOf(form)->selectAll();
        QTest::keyClicks(intervalOf(form), QStringLiteral("7"));
        typedWhileWaiting = form.updateClient()->versionCheck()->busy();
    });
    QSignalSpy shown(trayOf(form), &TrayIcon::balloonShown);
    QVERIFY(checkVersion(form));
    // The check gave up by itself (the server never answers) and offered nothing.
    QVERIFY(typedWhileWaiting);
    QVERIFY(!form.updateClient()->versionCheck()->busy());
    QCOMPARE(intervalOf(form)->value(), 7);
    QCOMPARE(shown.count(), 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void TestUpdateClient::alertAfterOfferReplacesTheOffer()
{
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    QVERIFY(sim.control({{"version", "1.2.0.27"}}));
    TfrmMain form(configFor(&sim), &network);
    // Created before show(), because this time the offer made by the start-up check itself is
    // wanted.
    QSignalSpy shown(trayOf(form), &TrayIcon::balloonShown);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(startupCheckDone(form), 20000);
    QTRY_COMPARE(lastKind(shown), int(BalloonKind::UpdateOffer));
    // The alert takes over the one balloon there is, its kind included, so a click on it no longer
    // leads to the update.
    form.Notify(QStringLiteral("12:34"), QStringLiteral("12:34 - 2"));
    QCOMPARE(lastKind(shown), int(BalloonKind::Information));
    QVERIFY(trayOf(form)->balloonHint() != offer(QStringLiteral("1.2.0.27")));
    // The next check offers it again.
    QVERIFY(checkVersion(form));
    QCOMPARE(lastKind(shown), int(BalloonKind::UpdateOffer));
}

void TestUpdateClient::offerInFrench()
{
    if (!qEnvironmentVariable("LANG").startsWith(QLatin1String("fr")))
        QSKIP("run with LANG=fr_FR.UTF-8 as tst_updateclient_fr");
    IsolatedEnvironment env;
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    QVERIFY(sim.control({{"version", "1.2.0.27"}}));
    TfrmMain form(configFor(&sim), &network);
    QSignalSpy shown(trayOf(form), &TrayIcon::balloonShown);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(startupCheckDone(form), 20000);
    QTRY_COMPARE(lastKind(shown), int(BalloonKind::UpdateOffer));
    const QString text = trayOf(form)->balloonHint();
    QVERIFY2(text.startsWith(QStringLiteral("Une nouvelle version est disponible")),
             qPrintable(text));
    // The version and the CR LF line ends have to come through the translation unchanged, so they
    // are checked apart from the words around them.
    QVERIFY2(text.contains(QStringLiteral("1.2.0.27.\r\n\r\n")), qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral(" Kwillwatch et mettre à jour votre version.")),
             qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("Click to close")));
    // Where the desktop shows the balloon's click as a button, it is French too.
    QCOMPARE(trayOf(form)->balloonActionLabel(), QStringLiteral("Ouvrir"));

    // The dialog's own text and button, too; it is ended with Ignore.
    QString question, yesCaption;
    // ConfirmUpdate returns only when its dialog is answered, so this runs from a timer inside the
    // dialog's event loop. The texts are carried out in local variables and compared afterwards.
    QTimer::singleShot(300, &form, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        DialogCloser closer(box);
        question = box->text();
        if (auto *yes = box->findChild<QAbstractButton *>(QStringLiteral("Yes")))
            yesCaption = yes->text();
        box->button(QMessageBox::Ignore)->click();
    });
    form.updateClient()->ConfirmUpdate();
    // Both sides come from the same translation, so this line alone would hold in an English run
    // as well. The next one rules that out.
    QCOMPARE(question, _(QStringLiteral("Do you want to update?")));
    QVERIFY(question != QStringLiteral("Do you want to update?"));
    QCOMPARE(yesCaption, QStringLiteral("Mettre à jour"));
}

void TestUpdateClient::confirmationDialog()
{
    IsolatedEnvironment env;
    TfrmMain form(configFor(nullptr), &network);
    // An updater that could run is provided although the answer will be Ignore. Otherwise the
    // missing folder at the end would prove nothing.
    FakeUpdaterResource fake;
    QVERIFY(fake.ok);
    QSignalSpy closed(&form, &TfrmMain::closed);
    bool checked = false;
    // A failed check in here leaves only this callback, not the test function. checked is set
    // after the last of them, so it tells whether the block ran to its end.
    QTimer::singleShot(200, &form, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        QVERIFY(box);
        DialogCloser closer(box); // a failed check below must not leave it open
        QCOMPARE(box->windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(box->text(), QStringLiteral("Do you want to update?"));
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::Ignore);
        auto *yes = box->findChild<QPushButton *>(QStringLiteral("Yes"));
        QVERIFY(yes);
        QCOMPARE(yes->text(), QStringLiteral("Update"));
        QCOMPARE(box->defaultButton(), yes);
        QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
        const QPoint centre = box->screen()->availableGeometry().center();
        // QRect gives its centre in whole pixels, so box and screen cannot always meet exactly. Up
        // to 4 pixels are allowed, across and down taken together.
        QVERIFY2((box->geometry().center() - centre).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("%1,%2")
                                .arg(box->geometry().center().x())
                                .arg(box->geometry().center().y())));
        // Escape is no answer.
        QTest::keyClick(box, Qt::Key_Escape);
        QVERIFY(box->isVisible());
        QCOMPARE(QApplication::activeModalWidget(), box);
        checked = true;
        box->button(QMessageBox::Ignore)->click();
    });
    form.updateClient()->ConfirmUpdate();
    QVERIFY(checked);
    // Ignore: nothing written, nothing started, the window stays.
    QVERIFY(!QFileInfo::exists(env.runtimeDir() + QStringLiteral("/Relayne")));
    QCOMPARE(closed.count(), 0);
}

void TestUpdateClient::updateWritesAndStartsTheUpdater()
{
    IsolatedEnvironment env;
    const QString record = env.root() + QStringLiteral("/fake.out");
    qputenv("KW_FAKE_UPDATER_OUT", QFile::encodeName(record));
    FakeUpdaterResource fake;
    QVERIFY(fake.ok);
    Config config = configFor(nullptr);
    config.updateServerHost = QStringLiteral("updates.example:8080");
    TfrmMain form(config, &network);
    // Looked for in the settings file at the end, to show that closing for the update saves what
    // was changed.
    intervalOf(form)->setValue(46);
    form.show();
    QSignalSpy closed(&form, &TfrmMain::closed);
    DialogAnswer box;
    answerNextDialog(&box, QStringLiteral("Update"));
    form.updateClient()->ConfirmUpdate();
    QVERIFY(box.seen);
    QCOMPARE(closed.count(), 1);

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    const QStringList started = fakeRecord(record);
    // Ended before the comparisons, since a failed one leaves the function and the process would
    // run on for the rest of its minute.
    endFake(started);
    const QString folder = env.runtimeDir() + QStringLiteral("/Relayne");
    const QString updater = folder + QStringLiteral("/Relayne");
    QCOMPARE(started.value(1), folder);
    QCOMPARE(started.value(2), updater);
    // Four arguments only: no version was offered here, so there is no /version=, which
    // offeredVersionGoesToTheUpdater receives as a fifth.
    QCOMPARE(
        started.mid(3),
        (QStringList{QStringLiteral("/url=http://updates.example:8080/dizodezer/download?kwn.exe"),
                     QStringLiteral("/target=") + config.executablePath, QStringLiteral("/restart"),
                     QStringLiteral("/commandline=/updated")}));
    QFile written(updater);
    // Qt reports the rights of the current user in addition to those of the owner. The user flags
    // are masked out, so what remains must be exactly read, write and execute for the owner, and a
    // right for group or others fails the test.
    QCOMPARE(written.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QFile resource(QStringLiteral(":/UPDATER"));
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll() == resource.readAll());
    // Closing saved the settings on the way.
    QFile ini(env.configHome() + QStringLiteral("/Tavrel/Tavrel Kwill/Kwillwatch.ini"));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    QVERIFY(ini.readAll().contains("Interval=46"));
    // Once the updater has exited the leftover goes.
    QTRY_VERIFY_WITH_TIMEOUT(form.updateClient()->RemoveUpdater(), 10000);
    QVERIFY(!QFileInfo::exists(folder));
}

void TestUpdateClient::secondUpdateWhileTheFirstRunsWarns()
{
    IsolatedEnvironment env;
    const QString record = env.root() + QStringLiteral("/fake.out");
    qputenv("KW_FAKE_UPDATER_OUT", QFile::encodeName(record));
    FakeUpdaterResource fake;
    QVERIFY(fake.ok);
    const QString folder = env.runtimeDir() + QStringLiteral("/Relayne");
    QStringList first;
    {
        // This notifier is destroyed at the end of the block while its updater runs on. The form
        // created further down thus finds a leftover that is still in use.
        TfrmMain form(configFor(nullptr), &network);
        form.updateClient()->LaunchUpdate();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
        first = fakeRecord(record);
    }
    // Ends the first updater on every way out of the function, failed checks included. It keeps a
    // reference to the record, so it has to be declared after it.
    struct EndFirst
    {
        const QStringList &record;
        ~EndFirst() { endFake(record); }
    } endFirst{first};

    // A restarted notifier finds the leftover and tries once a second.
    TfrmMain form(configFor(nullptr), &network);
    QVERIFY(form.updateClient()->removalTimer()->isActive());
    QCOMPARE(form.updateClient()->removalTimer()->interval(), 1000);
    // Covers at least one tick of the 1000 ms timer, so the file is known to have survived an
    // attempt to remove it.
    QTest::qWait(1500);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Relayne")));
    QVERIFY(form.updateClient()->removalTimer()->isActive());

    // With the old record gone, a file found at this path can only come from a second updater.
    QFile::remove(record);
    QSignalSpy closed(&form, &TfrmMain::closed);
    DialogAnswer box;
    answerNextDialog(&box);
    form.updateClient()->LaunchUpdate();
    QVERIFY(box.seen);
    QCOMPARE(box.caption, QStringLiteral("Warning"));
    QCOMPARE(box.text, QStringLiteral("A previous update is already started...\r\n\r\n"
                                      "It must be finished before this one can be done!"));
    QCOMPARE(closed.count(), 0);
    // Gives a second updater, had one been started, time to write its record.
    QTest::qWait(500);
    QVERIFY2(!QFile::exists(record), "no second updater");

    // Once it has exited, the next tick removes file and folder.
    endFake(first);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(folder), 5000);
    // With file and folder gone, the timer has nothing left to do and must have stopped.
    QVERIFY(!form.updateClient()->removalTimer()->isActive());
}

void TestUpdateClient::missingResourceShowsTheErrorBox()
{
    IsolatedEnvironment env;
    // Makes sure that no resource from an earlier function is still registered; with one, the
    // update would simply go ahead.
    QVERIFY(!QFile::exists(QStringLiteral(":/UPDATER")));
    TfrmMain form(configFor(nullptr), &network);
    form.show();
    QSignalSpy closed(&form, &TfrmMain::closed);
    DialogAnswer box;
    answerNextDialog(&box);
    // From the event loop, as a click would run it.
    QTimer::singleShot(0, &form, [&] { form.updateClient()->LaunchUpdate(); });
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 10000);
    QCOMPARE(box.caption, QStringLiteral("Kwillwatch"));
    QVERIFY(!box.text.isEmpty());
    QCOMPARE(closed.count(), 0);
    QVERIFY(form.isVisible());
    // Only the file is looked for, so a folder made before the failure does not matter here.
    QVERIFY(!QFileInfo::exists(env.runtimeDir() + QStringLiteral("/Relayne/Relayne")));
}

void TestUpdateClient::unwritableUpdaterShowsTheErrorBox()
{
    IsolatedEnvironment env;
    FakeUpdaterResource fake;
    QVERIFY(fake.ok);
    // A folder where the file belongs can be written by nobody, root included.
    const QString updater = env.runtimeDir() + QStringLiteral("/Relayne/Relayne");
    // Creates the updater's path itself as a folder, along with its parent, so opening it for
    // writing has to fail.
    QVERIFY(QDir().mkpath(updater));
    TfrmMain form(configFor(nullptr), &network);
    form.show();
    QSignalSpy closed(&form, &TfrmMain::closed);
    DialogAnswer box;
    answerNextDialog(&box);
    QTimer::singleShot(0, &form, [&] { form.updateClient()->LaunchUpdate(); });
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 10000);
    QCOMPARE(box.caption, QStringLiteral("Kwillwatch"));
    // The message has to name the path, so that the user can see what stands in the way.
    QVERIFY2(box.text.contains(updater), qPrintable(box.text));
    QCOMPARE(closed.count(), 0);
    QVERIFY(QFileInfo(updater).isDir());
}

void TestUpdateClient::updaterThatDoesNotStartKeepsTheNotifier()
{
    IsolatedEnvironment env;
    // Here the file can be written and only its start fails, which sets this case apart from the
    // two before it.
    BrokenUpdaterResource broken;
    QVERIFY(broken.ok);
    TfrmMain form(configFor(nullptr), &network);
    form.show();
    QSignalSpy closed(&form, &TfrmMain::closed);
    DialogAnswer box;
    answerNextDialog(&box);
    QTimer::singleShot(0, &form, [&] { form.updateClient()->LaunchUpdate(); });
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 10000);
    QCOMPARE(box.caption, QStringLiteral("Kwillwatch"));
    QVERIFY2(box.text.startsWith(QStringLiteral("The updater could not be started")),
             qPrintable(box.text));
    // Still watching, and nothing left behind to be taken for a running updater.
    QCOMPARE(closed.count(), 0);
    QVERIFY(form.isVisible());
    QVERIFY(!QFileInfo::exists(env.runtimeDir() + QStringLiteral("/Relayne/Relayne")));
}

void TestUpdateClient::offeredVersionGoesToTheUpdater()
{
    IsolatedEnvironment env;
    const QString record = env.root() + QStringLiteral("/fake.out");
    qputenv("KW_FAKE_UPDATER_OUT", QFile::encodeName(record));
    FakeUpdaterResource fake;
    QVERIFY(fake.ok);
    SimulatorProcess sim;
    QVERIFY2(sim.isReady(), qPrintable(sim.error()));
    QVERIFY(sim.control({{"version", Own}}));
    TfrmMain form(configFor(&sim), &network);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(startupCheckDone(form), 20000);
    // Set after the start-up check, so the offer that LaunchUpdate passes on is the one from
    // checkVersion.
    QVERIFY(sim.control({{"version", "1.2.0.27"}}));
    QVERIFY(checkVersion(form));
    form.updateClient()->LaunchUpdate();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    // Eight lines are the process id, the folder, argv[0] and five arguments. Fewer mean that an
    // argument is missing.
    QTRY_VERIFY(fakeRecord(record).size() >= 8);
    const QStringList started = fakeRecord(record);
    endFake(started);
    // The updater installs that version and no other.
    QCOMPARE(started.mid(3).size(), 5);
    QCOMPARE(started.last(), QStringLiteral("/version=1.2.0.27"));
}

// No runtime folder, and other users hold both places for a private one.
void TestUpdateClient::noPrivateFolderIsSaid()
{
    if (::geteuid() != 0)
        QSKIP("making folders of another user needs root");
    IsolatedEnvironment env;
    FakeUpdaterResource fake;
    QVERIFY(fake.ok);
    const QString tmp = env.root() + QStringLiteral("/tmp");
    const QString cache = env.root() + QStringLiteral("/cache");
    // qgetenv returns an empty array for a variable that is unset as well as for one that is
    // empty. Whether it was set is therefore noted separately, so that restoring does not turn one
    // into the other.
    const QByteArray oldTmp = qgetenv("TMPDIR"), oldCache = qgetenv("XDG_CACHE_HOME");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR"),
               hadCache = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    // Runs on every way out, failed checks included. It is declared after env, so the variables
    // are put back before env is destroyed.
    const auto restore = qScopeGuard([&] {
        hadTmp ? qputenv("TMPDIR", oldTmp) : qunsetenv("TMPDIR");
        hadCache ? qputenv("XDG_CACHE_HOME", oldCache) : qunsetenv("XDG_CACHE_HOME");
    });
    qputenv("TMPDIR", QFile::encodeName(tmp));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    // These names have to match the ones the program tries: one in the temporary folder with the
    // user id in it, kwill-0 for root, and one in the cache folder.
    for (const QString &held : {tmp + QStringLiteral("/kwill-%1").arg(::geteuid()),
                                cache + QStringLiteral("/kwill-tmp")}) {
        QVERIFY(QDir().mkpath(held));
        // Since root could write into these folders all the same, the refusal expected below has
        // to come from a look at their owner and not from a failed write.
        QVERIFY(::chown(QFile::encodeName(held).constData(), 65534, 65534) == 0);
    }
    TfrmMain form(configFor(nullptr), &network);
    // With a runtime folder, the updater would go there as in the other tests, and the two held
    // folders would not matter.
    qunsetenv("XDG_RUNTIME_DIR");
    form.show();
    QSignalSpy closed(&form, &TfrmMain::closed);
    DialogAnswer box;
    answerNextDialog(&box);
    QTimer::singleShot(0, &form, [&] { form.updateClient()->LaunchUpdate(); });
    QTRY_VERIFY_WITH_TIMEOUT(box.seen, 10000);
    QCOMPARE(box.caption, QStringLiteral("Kwillwatch"));
    QCOMPARE(box.text, QStringLiteral("There is no private folder to put the updater in."));
    // A refused update leaves the notifier running with its window on show.
    QCOMPARE(closed.count(), 0);
    QVERIFY(form.isVisible());
}

KW_BROWSER_TEST_MAIN(TestUpdateClient)
#include "tst_updateclient.moc"
