/*
 * Runs the updater's window against a loopback HTTP server and compares what it leaves behind: the
 * dialogs, the status line, the bytes of the target, kept downloads and the record of a relaunched
 * program. initTestCase() builds the signed and unsigned programs once, and init() then lays out a
 * new folder, server and settings for the test at hand. Typically a test adjusts these and calls
 * run(), which opens the window beside a DialogAnswerer, turns the event loop until updateFinished
 * and leaves form and answerer for inspection. Tests that measure memory, need another user or may
 * hang start a separate process instead. The server lives in the test's own thread, so waits
 * during a download have to keep the event loop turning.
 */
#include "platform/filereplace.h"
#include "tests/gui/updater/testupdateserver.h"
#include "tests/support/testenv.h"
#include "tests/support/testpki.h"
#include "tools/signer/codesigner.h"
#include "updater/frmmain.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using relayne::TfrmMain;

namespace {

// The certificate name the settings ask for. The intruder's certificate carries it too, so the two
// signers differ by their root and not by name.
const QString Publisher = QStringLiteral("Tavrel");
// The box text for a failed download. It is the same for a 404, a bad signature or a full disk, so
// tests that care about the reason compare the details as well.
const QString Dialog5 = QStringLiteral("Cannot download the file!");

// Values copied out of a message box before its button is pressed, since the box itself may be
// gone when the test looks. look() fills the fields by position, so their order here has to match
// the list there.
struct SeenDialog
{
    QString text;
    QString details;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    // Kept as the enum value and not as a button pointer, which would depend on the box still
    // existing.
    QMessageBox::StandardButton defaultButton;
};

// Answers the modal dialogs the way a person would: it waits for the active
// dialog, notes what it shows and presses the next button of its list
// (Abort or Cancel once the list is used up).
class DialogAnswerer : public QObject
{
public:
    // One scripted reply. The button has to be one the box really shows, because look() fetches it
    // from the box and clicks it without a further test.
    struct Answer
    {
        QMessageBox::StandardButton button;
        // Runs while the box is still open, just before the click, so a change made here is in
        // place when the window acts on the answer. targetInUse() ends the running copy this way.
        // An unset function means there is nothing to do.
        std::function<void()> before;
    };
    // Starts polling at once, so the object has to exist before the window can open its first box.
    // The timer also fires inside the nested event loop of a modal dialog, which is what lets a
    // test answer a box while run() is still waiting.
    explicit DialogAnswerer(QList<Answer> answers) : answers(std::move(answers))
    {
        connect(&timer, &QTimer::timeout, this, &DialogAnswerer::look);
        timer.start(20);
    }
    // In the order the boxes appeared. Its size is how tests count the questions asked, including
    // ones answered by the fallback.
    QList<SeenDialog> seen;

private:
    // Handles at most one box per tick. Without an active message box, or with one not yet
    // visible, it returns and the next tick 20 ms later looks again, so a slow dialog uses up no
    // answer.
    void look()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Noted before the click, which ends the dialog. standardButton() turns the default
        // button's object back into its enum value.
        seen.append({box->text(), box->detailedText(), box->icon(), box->standardButtons(),
                     box->standardButton(box->defaultButton())});
        // The fallback ends the run and does not repeat it: a box with Abort and Retry gets Abort,
        // one with a lone Cancel gets Cancel. An unexpected extra question therefore cannot loop,
        // and it still shows up in the size of seen.
        Answer answer{box->standardButtons() & QMessageBox::Abort ? QMessageBox::Abort
                                                                  : QMessageBox::Cancel,
                      {}};
        // Each box consumes one entry, so the list {Retry, Abort} answers the first box with Retry
        // and the second with Abort.
        if (!answers.isEmpty())
            answer = answers.takeFirst();
        if (answer.before)
            answer.before();
        // click() goes through the same signals as a mouse press, so the dialog returns its result
        // in the normal way.
        box->button(answer.button)->click();
    }
    QList<Answer> answers;
    QTimer timer;
};

// A file that cannot be opened reads as empty, the same as an empty file. Comparisons with known
// content still fail for a missing file, but a caller that needs to tell the two apart has to
// check existence itself.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when the whole content was accepted; the file is closed on return. Truncating an existing
// file keeps its permission bits, so tests that write the dummy program over target can start it
// thanks to the execute bit init() gave that file.
bool write(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Wraps an address or path for the joined command line, where a blank would otherwise end the
// switch. The row with "my app/kwn" depends on it.
QString quoted(const QString &s)
{
    return u'"' + s + u'"';
}

// The stand-in with its FileVersion text set to version (as long as the
// built one, 2.0.0.10).
QByteArray withFileVersion(const QByteArray &exe, const QString &version)
{
    const auto utf16 = [](const QString &text) {
        return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    };
    QByteArray result = exe;
    return result.replace(utf16(QStringLiteral("2.0.0.10")), utf16(version));
}

// Sets an environment variable for the object's lifetime; a null value unsets it.
struct EnvironmentValue
{
    // The name is copied because the destructor needs it again after the constructor's argument
    // may have gone.
    QByteArray name, old;
    // Needed beside old, since qgetenv() gives the same empty result for an unset variable and for
    // one set to nothing. The destructor uses it to choose between restoring and unsetting.
    bool had;
    EnvironmentValue(const char *n, const QString &value)
        : name(n), old(qgetenv(n)), had(qEnvironmentVariableIsSet(n))
    {
        // Null and empty differ here: QString() removes the variable, while an empty but non-null
        // string would set it to nothing.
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

// A folder that another user (nobody) holds.
bool squat(const QString &path)
{
    // Needs root for the change of owner, so the calling test skips itself otherwise. Root is not
    // held back by mode 0700, so in that test the updater has to go by the folder's owner and not
    // by whether a write would succeed.
    const QByteArray p = QFile::encodeName(path);
    return QDir().mkpath(path) && ::chmod(p.constData(), 0700) == 0 &&
           ::chown(p.constData(), 65534, 65534) == 0;
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once, then init() and cleanup() around
// each test, and around each row where a matching _data slot supplies rows. A row therefore starts
// with a new folder, server and settings and cannot see what the row before it did.
class TestRelayneWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowAtStart();
    void argumentErrors_data();
    void argumentErrors();
    void failedDownload_data();
    void failedDownload();
    void retryAfterFailedDownload();
    void noPinnedAuthorityFailsSafely();
    void successfulUpdate_data();
    void successfulUpdate();
    void targetInUse_data();
    void targetInUse();
    void closingTargetIsWaitedFor();
    void givingUpWhileInUse();
    void answerBeyondTheCapIsRefused_data();
    void answerBeyondTheCapIsRefused();
    void everyAttemptEnds_data();
    void everyAttemptEnds();
    void redirectBodiesCountAgainstTheCap_data();
    void redirectBodiesCountAgainstTheCap();
    void fullDiskIsTheReason();
    void versionChecks_data();
    void versionChecks();
    void noPrivateFolderNeeded_data();
    void noPrivateFolderNeeded();
    void earlierRunsLeftoversGo();
    void unreadableArgumentsAreRefused();
    void closingDuringDownloadCancelsIt();
    void relativeTargetIsRelaunched();
    void symlinkedTargetUpdatesItsFile();
    void brokenCatalogIsShown();
    void replacementFails_data();
    void replacementFails();
    void targetThatRefusesWritingStays();
    void restartButtonStartsOldTarget();
    void progressAndScreenshots();

private:
    // Runs the window with the given switches until RunUpdate has ended.
    bool run(const QString &switches, QList<DialogAnswerer::Answer> answers = {});
    // Names of the downloads left in the isolated runtime folder. An empty list is how tests state
    // that nothing was kept.
    QStringList tempFiles() const;
    // What the relaunched dummy program wrote: the folder in the first line, then one argument per
    // line. A record that does not exist yet gives an empty list, so the call can be polled. Empty
    // lines are dropped, which removes the last line break but would also hide an empty argument.
    QStringList relaunchRecord() const
    {
        return QString::fromLocal8Bit(readAll(recordPath)).split(u'\n', Qt::SkipEmptyParts);
    }

    QByteArray dummy;   // the dummy program, unsigned
    QByteArray payload; // the dummy program, signed by the publisher
    // The same program with a well-formed signature under the publisher's name, but issued by a
    // root that trust does not contain.
    QByteArray intruderPayload;
    QByteArray versioned; // the dummy program with a version block, unsigned
    // The certificate of the test root in PEM form, the one authority the window is told to
    // accept.
    QByteArray trust;
    // Kept for the whole run because versionChecks() signs further programs with its key. The
    // roots and the intruder are needed in initTestCase() alone.
    TestIdentity publisher;
    // Signs exactly these bytes and appends the result, so content has to be final when it comes
    // in. A version text changed afterwards would no longer match the signature.
    QByteArray signedByPublisher(const QByteArray &content) const
    {
        return kwsign::AppendSignature(
            content,
            kwsign::SignDetached(content, {{publisher.key.get(), publisher.cert.get()}}, {}));
    }
    // Filled anew by init(). A test that wants other limits has to change them before run(), which
    // passes them to the window's constructor.
    relayne::UpdaterSettings settings;

    // These objects depend on one another, and cleanup() releases them in a set order without
    // leaving it to the next init().
    std::unique_ptr<IsolatedEnvironment> env;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TestUpdateServer> server;
    std::unique_ptr<QNetworkAccessManager> manager;
    std::unique_ptr<TfrmMain> form;
    std::unique_ptr<DialogAnswerer> answerer;
    // The installed file the update replaces. Some tests point it at another folder or name, and
    // their later checks follow it.
    QString target;
    QString recordPath;
    // What target has to hold after a refused update. A test that installs other content first
    // either updates this too or compares with that content directly.
    QByteArray oldTarget;
};

void TestRelayneWindow::initTestCase()
{
    dummy = readAll(QStringLiteral(DUMMY_TARGET));
    QVERIFY(!dummy.isEmpty());
    versioned = readAll(QStringLiteral(VERSIONED_TARGET));
    QVERIFY(!versioned.isEmpty());
    // Makes sure the version text really occurs in the built program. If it did not,
    // withFileVersion() would return its input and the rows of versionChecks() would all run with
    // the same version.
    QVERIFY(withFileVersion(versioned, QStringLiteral("2.0.0.11")) != versioned);
    const TestIdentity root = MakeIdentity({QStringLiteral("Test Update Root"), true});
    publisher = MakeIdentity({Publisher}, &root);
    const TestIdentity intruderRoot = MakeIdentity({QStringLiteral("Intruder"), true});
    // Same name as the real publisher on purpose: a check that compared names alone would accept
    // this file.
    const TestIdentity intruder = MakeIdentity({Publisher}, &intruderRoot);
    payload = kwsign::AppendSignature(
        dummy, kwsign::SignDetached(dummy, {{publisher.key.get(), publisher.cert.get()}}, {}));
    intruderPayload = kwsign::AppendSignature(
        dummy, kwsign::SignDetached(dummy, {{intruder.key.get(), intruder.cert.get()}}, {}));
    // Only the certificate leaves this function; the root's key goes with the local identity.
    trust = root.certPem();
    // Qt may add this name to the caption on the screen, but windowTitle() still returns the text
    // set on the window, so windowAtStart() can compare it with plain "Update".
    QApplication::setApplicationDisplayName(QStringLiteral("Mise à jour"));
}

void TestRelayneWindow::init()
{
    env = std::make_unique<IsolatedEnvironment>();
    dir = std::make_unique<QTemporaryDir>();
    server = std::make_unique<TestUpdateServer>();
    // The server's redirects, pauses and odd lengths are variations on this entry, so a test that
    // replaces "/file" changes what those paths deliver as well.
    server->files.insert(QStringLiteral("/file"), payload);
    server->files.insert(QStringLiteral("/unsigned"), dummy);
    server->files.insert(QStringLiteral("/intruder"), intruderPayload);
    manager = std::make_unique<QNetworkAccessManager>();
    // Assigned as a whole, so a limit or an emptied trust list from the previous test does not
    // carry over.
    settings = {Publisher, trust, 1500};
    // A target in use stays in use in these tests; one test waits for it.
    settings.inUseGraceMs = 300;
    // A trickle is told within seconds here.
    settings.rateGraceMs = 2000;
    settings.minimumRate = 1024;
    target = dir->filePath(QStringLiteral("app/kwn"));
    QDir().mkpath(dir->filePath(QStringLiteral("app")));
    // A small script without a version. versionChecks() expects such a target to accept any build,
    // so the version check does not get in the way of the other tests.
    oldTarget = QByteArray("#!/bin/sh\necho old\n");
    QVERIFY(write(target, oldTarget));
    // The execute bit matters to the tests that start the target themselves or expect the restart
    // button to start it, because write() leaves the mode of an existing file alone.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    recordPath = dir->filePath(QStringLiteral("record"));
    // A relaunched program inherits this variable and leaves its record there. The path lies in
    // the new folder, so the file exists only if this very test started something.
    qputenv("KW_DUMMY_RECORD", QFile::encodeName(recordPath));
}

void TestRelayneWindow::cleanup()
{
    // The hook is set through a free function and would outlive its test. Clearing it here also
    // covers a test that returned early from a failed check, as cleanup() still runs then.
    kw::platform::SetReplaceStepHook({});
    answerer.reset();
    // The window goes before the network manager it was given a pointer to, and the server goes
    // after both, so no request is open when it closes. The folders come last, once nothing uses
    // files in them.
    form.reset();
    manager.reset();
    server.reset();
    dir.reset();
    env.reset();
}

// Returns the result carried by updateFinished. A timeout of 60 s gives false as well, so tests
// that expect a refusal also look at the dialogs or the status to tell it from a hang.
bool TestRelayneWindow::run(const QString &switches, QList<DialogAnswerer::Answer> answers)
{
    // Created ahead of the window, so the first box already finds someone to press its button. It
    // stays alive after the return because the tests read seen from it.
    answerer = std::make_unique<DialogAnswerer>(std::move(answers));
    // The window gets one joined command line with the program's path first, so quoting inside
    // switches is parsed by the window and not by a shell.
    form = std::make_unique<TfrmMain>(settings, QStringLiteral("/opt/Relayne ") + switches,
                                      manager.get());
    // The update waits in the event queue until the loop turns, so a spy attached right after
    // construction cannot miss the signal.
    QSignalSpy finished(form.get(), &TfrmMain::updateFinished);
    form->show();
    if (!finished.wait(60000))
        return false;
    // First emission, first argument: true for an installed update.
    return finished.first().first().toBool();
}

QStringList TestRelayneWindow::tempFiles() const
{
    return QDir(env->runtimeDir()).entryList({QStringLiteral("k-*")}, QDir::Files);
}

void TestRelayneWindow::windowAtStart()
{
    // Built directly and not through run(), because run() would already have let the queued update
    // change the label and the bar.
    TfrmMain window(settings, QStringLiteral("/opt/Relayne"), manager.get());
    // RunUpdate waits in the queue: this is the window FormCreate leaves.
    QCOMPARE(window.windowTitle(), QStringLiteral("Update"));
    QCOMPARE(window.size(), QSize(270, 98));
    const auto *lblStatus = window.findChild<QLabel *>(QStringLiteral("lblStatus"));
    const auto *ani = window.findChild<QLabel *>(QStringLiteral("aniDownloading"));
    const auto *pb = window.findChild<QProgressBar *>(QStringLiteral("pbDownload"));
    const auto *btn = window.findChild<QPushButton *>(QStringLiteral("btnRestart"));
    const auto *timer = window.findChild<QTimer *>(QStringLiteral("tmrAutoClose"));
    QVERIFY(lblStatus && ani && pb && btn && timer);
    QCOMPARE(lblStatus->text(), QStringLiteral("The update is starting..."));
    QCOMPARE(lblStatus->geometry(), QRect(0, 0, 270, 17));
    QCOMPARE(ani->geometry(), QRect(0, 22, 270, 60));
    QCOMPARE(pb->geometry(), QRect(0, 81, 270, 17));
    QCOMPARE(btn->geometry(), QRect(68, 40, 135, 25));
    QCOMPARE(btn->text(), QStringLiteral("&Restart the application"));
    // The window has not been shown, so isVisible() would be false for every child. isHidden()
    // tells which ones were hidden explicitly.
    QVERIFY(ani->isHidden() && btn->isHidden());
    QCOMPARE(pb->maximum(), 100);
    QCOMPARE(pb->value(), 0);
    QVERIFY(!timer->isActive());
    // The 3 s after which successfulUpdate() expects the window to close.
    QCOMPARE(timer->interval(), 3000);
    // The clip: 69 frames of 270 x 60 at 10 frames per second.
    QMovie *movie = ani->movie();
    QVERIFY(movie && movie->isValid());
    // Loads the first frame, without which currentImage() below would have nothing to measure.
    QVERIFY(movie->jumpToFrame(0));
    QCOMPARE(movie->frameCount(), 69);
    QCOMPARE(movie->currentImage().size(), QSize(270, 60));
    // The clip's own frame delay: the movie's takes off the time it spent
    // reading the frame, which a busy machine makes longer.
    QImageReader clip(movie->fileName());
    QCOMPARE(clip.read().size(), QSize(270, 60));
    // 100 ms a frame is the 10 frames per second named above, so the 69 frames last 6.9 s.
    QCOMPARE(clip.nextImageDelay(), 100);
    // Let the posted run answer its "nothing given" dialog.
    DialogAnswerer answerer({});
    // The local answerer hides the member of the same name. Its empty list makes it press Cancel,
    // which lets the run end before the local window is destroyed.
    QSignalSpy finished(&window, &TfrmMain::updateFinished);
    QVERIFY(finished.wait(10000));
}

void TestRelayneWindow::argumentErrors_data()
{
    QTest::addColumn<QString>("switches"); // {url}, {target}, {dir} filled in
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("restartButton");

    QTest::newRow("nothing given") << ""
                                   << "An URL and a path for the file has to be defined!" << false;
    // A target without an address still names a program that can be started, so the restart button
    // is expected although the update cannot begin.
    QTest::newRow("no address") << "/target={target} /restart"
                                << "A URL has to be defined!" << true;
    QTest::newRow("no path") << "/url={url}"
                             << "A path for the file has to be defined!" << false;
    QTest::newRow("empty quoted address") << "/url=\"\" /target={target}"
                                          << "A URL has to be defined!" << true;
    // A name without a slash gives no folder, so the message ends after its blank line. The next
    // row gives a folder, and there the message names it.
    QTest::newRow("bare file name") << "/url={url} /target=kwn"
                                    << "The folder to store the file cannot be created!\n\n"
                                    << false;
    // {target} is an existing regular file, so no folder can be made beneath it, whoever runs the
    // test. Permission bits would not stop root.
    QTest::newRow("folder through a regular file")
        << "/url={url} /target={target}/sub/kwn"
        << "The folder to store the file cannot be created!\n\n{target}/sub/" << false;
}

void TestRelayneWindow::argumentErrors()
{
    QFETCH(QString, switches);
    QFETCH(QString, text);
    QFETCH(bool, restartButton);
    // The placeholders are filled in here because the port and the temporary folder are known only
    // once init() has run.
    for (QString *s : {&switches, &text}) {
        s->replace(QStringLiteral("{url}"), quoted(server->url(QStringLiteral("/file"))));
        s->replace(QStringLiteral("{target}"), target);
    }
    switches.replace(QStringLiteral("\"") + target, target); // keep paths unquoted
    QVERIFY(!run(switches));
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen[0].text, text);
    QCOMPARE(answerer->seen[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer->seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("The update has failed"));
    const auto *btn = form->findChild<QPushButton *>(QStringLiteral("btnRestart"));
    QCOMPARE(btn->isVisible(), restartButton);
    if (restartButton)
        QCOMPARE(btn->toolTip(), target);
    // Bad arguments have to be noticed before the network is touched.
    QVERIFY(server->requests.isEmpty());
    QCOMPARE(readAll(target), oldTarget);
    QVERIFY(tempFiles().isEmpty());
}

void TestRelayneWindow::failedDownload_data()
{
    QTest::addColumn<QString>("url");     // a path on the test server, or a whole address
    QTest::addColumn<QString>("details"); // how the dialog's details begin

    // The refused address follows this text, so the rows also check which hop of a redirect chain
    // was turned down.
    const QString plainOnly = QStringLiteral("The address is not a plain HTTP address: ");
    QTest::newRow("404") << "/missing"
                         << "The server answered with status 404.";
    QTest::newRow("https address")
        << "https://127.0.0.1:1/file" << plainOnly + "https://127.0.0.1:1/file";
    QTest::newRow("redirect to https") << "/tohttps" << plainOnly + "https://127.0.0.1/file";
    // One more than the 15 redirects successfulUpdate() lets through, so the two rows pin the
    // limit from both sides.
    QTest::newRow("16 redirects") << "/redirect/16"
                                  << "The server redirects too many times.";
    QTest::newRow("server stalls") << "/stall"
                                   << "The server stopped sending.";
    QTest::newRow("cut short") << "/cut"
                               << "";
    // An unsigned file and a file signed under another root have different reasons, and the next
    // row checks that the two are not mixed up.
    QTest::newRow("unsigned file") << "/unsigned"
                                   << "The file is not signed.";
    QTest::newRow("signed by an unpinned authority")
        << "/intruder"
        << "The file's signature does not match the file or does not lead to a trusted "
           "authority.";
    QTest::newRow("no server") << "http://127.0.0.1:1/file"
                               << "";
    QTest::newRow("another scheme") << "file:///etc/hostname" << plainOnly + "file:///etc/hostname";
    // The expected text stops before the port, which is not known when the rows are built. The
    // comparison looks at the beginning alone.
    QTest::newRow("ftp address in the middle of a redirect chain")
        << "/viaftp" << plainOnly + "ftp://127.0.0.1:";
    QTest::newRow("two different lengths") << "/twolengths"
                                           << "The server announced conflicting lengths.";
}

void TestRelayneWindow::failedDownload()
{
    QFETCH(QString, url);
    QFETCH(QString, details);
    // Rows that begin with a slash are paths on the test server; whole addresses are passed on as
    // they stand.
    if (url.startsWith(u'/'))
        url = server->url(url);
    // Retry once, then give up.
    QVERIFY(!run(QStringLiteral("/url=%1 /target=%2 /restart /commandline=/updated")
                     .arg(quoted(url), quoted(target)),
                 {{QMessageBox::Retry, {}}, {QMessageBox::Abort, {}}}));
    // One box for each attempt: Retry after the first led to a second download, and Abort after
    // that ended the run.
    QCOMPARE(answerer->seen.size(), 2);
    for (const SeenDialog &d : std::as_const(answerer->seen)) {
        QCOMPARE(d.text, Dialog5);
        QCOMPARE(d.icon, QMessageBox::Critical);
        QCOMPARE(d.buttons, QMessageBox::Abort | QMessageBox::Retry);
        QCOMPARE(d.defaultButton, QMessageBox::Retry);
        // The reason, in the box's details (the system's own words where it gives them).
        QVERIFY2(!d.details.isEmpty() && d.details.startsWith(details), qPrintable(d.details));
    }
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("The update has failed"));
    const auto *btn = form->findChild<QPushButton *>(QStringLiteral("btnRestart"));
    QVERIFY(btn->isVisible());
    QCOMPARE(btn->toolTip(), target);
    // The refused file never took the place of the old one, although the target was writable the
    // whole time.
    QCOMPARE(readAll(target), oldTarget);
    QVERIFY(tempFiles().isEmpty()); // a refused download does not linger
    // Hidden names are listed too, because a staged file begins with a dot, as in
    // ".kwn.new-3f9k2", and would otherwise be missed.
    QCOMPARE(QDir(dir->filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kwn")});
    // Nothing is in progress any more.
    QVERIFY(form->findChild<QLabel *>(QStringLiteral("aniDownloading"))->movie()->state() !=
            QMovie::Running);
    // A wrongly started program needs a moment to write its record, so the absence of the file
    // means little without this pause. The switches include /restart, which makes the check
    // worthwhile.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(recordPath)); // nothing was started
}

void TestRelayneWindow::retryAfterFailedDownload()
{
    // The first request gets a 404 and the second the file. One Retry is thus enough, and the
    // single dialog shows that the second attempt asked nothing.
    server->failFirst = 1;
    QVERIFY(
        run(QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/flaky")), target),
            {{QMessageBox::Retry, {}}}));
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(readAll(target), payload);
}

void TestRelayneWindow::noPinnedAuthorityFailsSafely()
{
    // The download is properly signed, but no authority is left to lead it back to. It has to be
    // refused, not accepted for want of anything to compare with.
    settings.trustPem.clear();
    QVERIFY(!run(
        QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), target)));
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen[0].text, Dialog5);
    QCOMPARE(readAll(target), oldTarget);
}

void TestRelayneWindow::successfulUpdate_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("targetName"); // under the test folder
    QTest::addColumn<QString>("extraSwitches");
    // An empty list also stands for a start without arguments, so the test takes the decision
    // whether to expect a start from the switches.
    QTest::addColumn<QStringList>("relaunchArgs"); // empty: not started

    QTest::newRow("no restart") << "/file"
                                << "app/kwn"
                                << "" << QStringList();
    // A pair of > marks acts as quotes inside the quoted switch: "/updated >a b>" has to arrive as
    // the two arguments "/updated" and "a b", not as three.
    QTest::newRow("restart with arguments")
        << "/file"
        << "app/kwn"
        << "/restart /commandline=\"/updated >a b>\"" << QStringList{"/updated", "a b"};
    QTest::newRow("restart without arguments") << "/file"
                                               << "app/kwn"
                                               << "/restart" << QStringList{};
    // Neither "new" nor "deeper" exists beforehand, so there is no old file whose permissions
    // could be taken over; the test still expects an executable result.
    QTest::newRow("missing folders are created")
        << "/file"
        << "new/deeper/kwn"
        << "/restart /commandline=/updated" << QStringList{"/updated"};
    QTest::newRow("blank in the path")
        << "/file"
        << "my app/kwn"
        << "/restart /commandline=/updated" << QStringList{"/updated"};
    QTest::newRow("15 redirects") << "/redirect/15"
                                  << "app/kwn"
                                  << "" << QStringList();
    // The server hands out the file only if the cookie set by the first answer comes back with the
    // redirected request.
    QTest::newRow("cookie kept across a redirect") << "/cookie"
                                                   << "app/kwn"
                                                   << "" << QStringList();
    QTest::newRow("no length given") << "/nolength"
                                     << "app/kwn"
                                     << "" << QStringList();
    // The two bodies of 4 KiB belong to the redirects. The comparison with payload shows that none
    // of their bytes end up in the installed file.
    QTest::newRow("redirects with bodies") << "/padredirect/2"
                                           << "app/kwn"
                                           << "" << QStringList();
    QTest::newRow("one length announced twice") << "/samelengths"
                                                << "app/kwn"
                                                << "" << QStringList();
}

void TestRelayneWindow::successfulUpdate()
{
    QFETCH(QString, path);
    QFETCH(QString, targetName);
    QFETCH(QString, extraSwitches);
    QFETCH(QStringList, relaunchArgs);
    const QString where = dir->filePath(targetName);
    // Read from the switches because the row "restart without arguments" has an empty relaunchArgs
    // and still expects a start.
    const bool restart = extraSwitches.contains(QLatin1String("/restart"));

    QVERIFY(run(QStringLiteral("/url=%1 /target=%2 %3")
                    .arg(quoted(server->url(path)), quoted(where), extraSwitches)));
    QVERIFY(answerer->seen.isEmpty());
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("Successful update"));
    QVERIFY(!form->findChild<QPushButton *>(QStringLiteral("btnRestart"))->isVisible());
    QCOMPARE(readAll(where), payload);
    QVERIFY(QFileInfo(where).isExecutable());
    QVERIFY(tempFiles().isEmpty());

    // The last request is the one that brought the file, so on rows with redirects this also shows
    // that the headers are sent again after the redirect.
    const QByteArray request = server->requests.last();
    QVERIFY(request.contains("\r\nAccept: text/html, */*"));
    QVERIFY(request.contains("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"));

    if (restart) {
        // Waits first for the record to exist and then for content, since the started program
        // creates the file before its lines are in it.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(recordPath), 10000);
        QTRY_VERIFY(!relaunchRecord().isEmpty());
        QStringList record = relaunchRecord();
        // The first line has to be the target's folder; what is left after taking it off is the
        // argument list.
        QCOMPARE(record.takeFirst(), QFileInfo(where).absolutePath());
        QCOMPARE(record, relaunchArgs);
    }
    // The window closes by itself 3 s after success.
    QSignalSpy closed(form.get(), &TfrmMain::closed);
    QVERIFY(form->isVisible());
    // Twice the 3000 ms of the close timer, which leaves room for a busy machine.
    QVERIFY(closed.wait(6000));
    QVERIFY(!form->isVisible());
    // Checked after the window has closed, so a program started by mistake has had about 3 s to
    // leave its record.
    if (!restart)
        QVERIFY(!QFile::exists(recordPath));
}

void TestRelayneWindow::targetInUse_data()
{
    QTest::addColumn<QString>("name");
    // The two ways of testing are chosen by the file name. The ending is compared with its case,
    // so "kwn.EXE" belongs with "kwn" and not with "kwn.exe".
    QTest::newRow("tested by write open") << "kwn";
    QTest::newRow("tested by the process list") << "kwn.exe";
    QTest::newRow("capital EXE tested by write open") << "kwn.EXE";
}

void TestRelayneWindow::targetInUse()
{
    QFETCH(QString, name);
    const QString running = dir->filePath(QStringLiteral("app/") + name);
    // The unsigned program, so the final comparison with payload can tell that the file was really
    // replaced.
    QVERIFY(write(running, dummy));
    QFile::setPermissions(running, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess copy;
    copy.start(running, {QStringLiteral("--stay")});
    QVERIFY(copy.waitForStarted());

    const QString expected = QStringLiteral("The target file is currently used...\n") + running +
                             QStringLiteral("\n\nWould you retry?");
    // The first Retry finds the copy still running and brings the same question again. The second
    // first ends the copy and then clicks, so that attempt goes through. waitForFinished() matters
    // as well: until it is collected, a killed child remains in the process list.
    QVERIFY(
        run(QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), running),
            {{QMessageBox::Retry, {}}, {QMessageBox::Retry, [&] {
                                            copy.kill();
                                            copy.waitForFinished();
                                        }}}));
    QCOMPARE(answerer->seen.size(), 2);
    for (const SeenDialog &d : std::as_const(answerer->seen)) {
        QCOMPARE(d.text, expected);
        QCOMPARE(d.icon, QMessageBox::Question);
        QCOMPARE(d.buttons, QMessageBox::Abort | QMessageBox::Retry);
        QCOMPARE(d.defaultButton, QMessageBox::Retry);
    }
    QCOMPARE(readAll(running), payload);
}

void TestRelayneWindow::givingUpWhileInUse()
{
    // The content changes but not the mode, so the file can be started on the next lines.
    QVERIFY(write(target, dummy));
    QProcess copy;
    copy.start(target, {QStringLiteral("--stay")});
    QVERIFY(copy.waitForStarted());
    const bool ok =
        run(QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), target),
            {{QMessageBox::Abort, {}}});
    // Ended before the checks, because a failed one leaves the function at once.
    copy.kill();
    copy.waitForFinished();
    QVERIFY(!ok);
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("The update has failed"));
    QVERIFY(form->findChild<QPushButton *>(QStringLiteral("btnRestart"))->isVisible());
    // Compared with dummy because this test wrote that over the old script; oldTarget does not
    // describe the file here.
    QCOMPARE(readAll(target), dummy);
    QVERIFY(tempFiles().isEmpty());
}

void TestRelayneWindow::closingTargetIsWaitedFor()
{
    // The notifier closes itself as the updater starts; that is no reason to ask.
    QVERIFY(write(target, dummy));
    QProcess closing;
    // The program ends by itself after 1500 ms. That is longer than the usual grace of 300 ms,
    // which would bring up the question, and well within the 10000 ms set below.
    closing.start(target, {QStringLiteral("--stay-for"), QStringLiteral("1500")});
    QVERIFY(closing.waitForStarted());
    settings.inUseGraceMs = 10000;
    QVERIFY(run(
        QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), target)));
    QVERIFY(answerer->seen.isEmpty());
    QCOMPARE(readAll(target), payload);
    closing.waitForFinished();
}

void TestRelayneWindow::answerBeyondTheCapIsRefused_data()
{
    QTest::addColumn<QString>("path");
    // Tells whether the length is known from the head, and so whether the refusal has to come
    // before the body or once the cap is reached.
    QTest::addColumn<bool>("announced");
    QTest::newRow("endless answer") << "/endless" << false;
    QTest::newRow("length above the cap") << "/overcap" << true;
}

void TestRelayneWindow::answerBeyondTheCapIsRefused()
{
    QFETCH(QString, path);
    QFETCH(bool, announced);
    // The window runs in a process of its own here, so the peak memory it reports does not include
    // the server's. A window that collected the 200 MiB in memory would pass the 120 MiB bound
    // below.
    constexpr qint64 CapMiB = 200;
    // Far below the cap, far above what a window with a fixed buffer needs.
    constexpr qint64 ResidentBoundKiB = 120 * 1024;
    const QString trustFile = dir->filePath(QStringLiteral("trust.pem"));
    QVERIFY(write(trustFile, trust));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    QSignalSpy finished(&child, &QProcess::finished);
    // The arguments are the address, the target, the file with the trusted root and the cap in
    // MiB.
    child.start(QStringLiteral(DOWNLOAD_CHILD),
                {server->url(path), target, trustFile, QString::number(CapMiB)});
    QVERIFY(child.waitForStarted());
    // The test's own event loop serves the answer meanwhile.
    QVERIFY2(finished.wait(120000), "the download was not cut off");
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(out.startsWith(QStringLiteral("dialog=Cannot download the file! success=0 ")),
             qPrintable(out));
    // Takes the text after the marker up to the next blank, so "peak_rss_kb=61000 x" gives 61000.
    // Without the marker the number becomes 0, which the check below turns down.
    const qint64 peakKiB =
        out.section(QStringLiteral("peak_rss_kb="), 1).section(u' ', 0, 0).toLongLong();
    QVERIFY2(peakKiB > 0 && peakKiB < ResidentBoundKiB, qPrintable(out));
    // With an announced length the server may have sent less than a quarter of the cap, 50 MiB;
    // that leaves room for what it pushes into socket buffers before the connection closes.
    // Without a length the client cannot know earlier, so the full 200 MiB have to have been sent.
    if (announced)
        QVERIFY2(server->endlessSent < CapMiB * 1024 * 1024 / 4,
                 "an announced length above the cap is refused before the body");
    else
        QVERIFY(server->endlessSent >= CapMiB * 1024 * 1024);
    QCOMPARE(readAll(target), oldTarget);
    QCOMPARE(QDir(dir->filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kwn")});
}

void TestRelayneWindow::everyAttemptEnds_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("details"); // empty: the update succeeds
    // Data keeps arriving, so a limit on silence alone would not end this attempt. The average
    // rate has to.
    QTest::newRow("a byte every 300 ms") << "/trickle"
                                         << "The server sends too slowly.";
    QTest::newRow("404 whose body never ends") << "/endlesserror"
                                               << "The server answered with status 404.";
    QTest::newRow("redirect whose body never ends") << "/endlessredirect"
                                                    << "";
}

// Answers that would hold an attempt for ever, in a window of its own process
// that the test can end.
void TestRelayneWindow::everyAttemptEnds()
{
    QFETCH(QString, path);
    QFETCH(QString, details);
    const QString trustFile = dir->filePath(QStringLiteral("trust.pem"));
    QVERIFY(write(trustFile, trust));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    QSignalSpy finished(&child, &QProcess::finished);
    child.start(QStringLiteral(DOWNLOAD_CHILD), {server->url(path), target, trustFile,
                                                 QStringLiteral("16"), QStringLiteral("2000")});
    QVERIFY(child.waitForStarted());
    // Ends the child on each way out, including the early return when it did not finish in time,
    // so a hanging window does not outlive the test.
    const auto end = qScopeGuard([&] {
        child.kill();
        child.waitForFinished();
    });
    // The test's own event loop serves the answer meanwhile.
    QVERIFY2(finished.wait(60000), "the attempt did not end");
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    // The redirect row: its endless body has to be dropped and the new address followed, after
    // which the update installs normally.
    if (details.isEmpty()) {
        QVERIFY2(out.startsWith(QStringLiteral("dialog= success=1 ")), qPrintable(out));
        QCOMPARE(readAll(target), payload);
        return;
    }
    QVERIFY2(out.startsWith(QStringLiteral("dialog=Cannot download the file! success=0 ")),
             qPrintable(out));
    // The details come last in the child's line, so comparing the end checks the whole reason.
    QVERIFY2(out.endsWith(QStringLiteral(" details=") + details), qPrintable(out));
    QCOMPARE(readAll(target), oldTarget);
    // The endless body was not read on.
    QVERIFY(server->endlessSent < 64 * 1024 * 1024);
}

void TestRelayneWindow::closingDuringDownloadCancelsIt()
{
    // Set up by hand because run() returns only after the update has ended, and this test has to
    // act in the middle of it.
    answerer = std::make_unique<DialogAnswerer>(QList<DialogAnswerer::Answer>{});
    form = std::make_unique<TfrmMain>(settings,
                                      QStringLiteral("/opt/Relayne /url=%1 /target=%2 /restart")
                                          .arg(server->url(QStringLiteral("/slow")), target),
                                      manager.get());
    QSignalSpy finished(form.get(), &TfrmMain::updateFinished);
    QSignalSpy closed(form.get(), &TfrmMain::closed);
    auto *pb = form->findChild<QProgressBar *>(QStringLiteral("pbDownload"));
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        // Waits for the bar to leave 0, which shows that body data has arrived. "/slow" spreads
        // the file over about 3 s, so a check every 10 ms lands well before the end. The timer
        // stops first so that the window is closed once.
        if (pb->value() > 0) {
            closer.stop();
            form->close();
        }
    });
    closer.start(10);
    form->show();
    QVERIFY(finished.wait(60000));
    QVERIFY(!finished.first().first().toBool());
    // Proves that the close came in mid-download; had the bar been full, the test would say
    // nothing about cancelling.
    QVERIFY2(pb->value() < pb->maximum(), "closed before the download ended");
    // Polled, as the window may close a little after it reports the end of the update.
    QTRY_COMPARE(closed.size(), 1);
    // Closing is the user's own decision, so no error box may follow.
    QVERIFY(answerer->seen.isEmpty());
    QCOMPARE(readAll(target), oldTarget);
    QCOMPARE(QDir(dir->filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kwn")});
    QVERIFY(tempFiles().isEmpty());
    QTest::qWait(200);
    QVERIFY(!QFile::exists(recordPath));
}

void TestRelayneWindow::relativeTargetIsRelaunched()
{
    const QString before = QDir::currentPath();
    // The window runs in this process and so resolves "app/kwn" against the folder set here.
    QVERIFY(QDir::setCurrent(dir->path()));
    const bool ok = run(QStringLiteral("/url=%1 /target=app/kwn /restart /commandline=/updated")
                            .arg(server->url(QStringLiteral("/file"))));
    // Put back before the first check on the result: a failure would otherwise leave the remaining
    // tests in a folder that cleanup() deletes.
    QDir::setCurrent(before);
    QVERIFY(ok);
    QCOMPARE(readAll(target), payload);
    // Two lines make a full record here: the folder, which has to be absolute despite the relative
    // switch, and the one argument.
    QTRY_VERIFY_WITH_TIMEOUT(relaunchRecord().size() == 2, 10000);
    QCOMPARE(relaunchRecord(), (QStringList{QFileInfo(target).absolutePath(), "/updated"}));
}

void TestRelayneWindow::symlinkedTargetUpdatesItsFile()
{
    const QString link = dir->filePath(QStringLiteral("kwn-link"));
    QVERIFY(QFile::link(target, link));
    QVERIFY(
        run(QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), link)));
    // Renaming the new file onto the link's own path would have replaced the link with a regular
    // file and left the real target old.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QCOMPARE(readAll(target), payload);
}

void TestRelayneWindow::brokenCatalogIsShown()
{
    // The real program beside a catalog it cannot read, for a language its
    // own appended catalogs do not cover.
    const QString folder = dir->filePath(QStringLiteral("relayne"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/locale/it/LC_MESSAGES")));
    QVERIFY(
        QFile::copy(builtProgram(QStringLiteral("Relayne")), folder + QStringLiteral("/Relayne")));
    QVERIFY(write(folder + QStringLiteral("/locale/it/LC_MESSAGES/default.mo"),
                  QByteArray("not a catalog")));
    QProcess relayne;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Selects the language whose catalog was just spoiled in the copied program's folder.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("it_IT.UTF-8"));
    relayne.setProcessEnvironment(environment);
    relayne.start(folder + QStringLiteral("/Relayne"),
                  {QStringLiteral("/url=") + server->url(QStringLiteral("/file")),
                   QStringLiteral("/target=") + target});
    QVERIFY(relayne.waitForStarted());
    // The program stays open after the error box, so it has to be ended here whichever check
    // fails.
    const auto cleanup = qScopeGuard([&] {
        relayne.kill();
        relayne.waitForFinished();
    });

    // The framework's error box, captioned with the application title.
    QProcess search;
    // With --sync the search waits until a matching window appears. It therefore runs beside the
    // test and not in a blocking call, so the loop below can also notice that the updater has
    // gone.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(relayne.processId()), QStringLiteral("--name"),
                  QStringLiteral("^Mise à jour")});
    const auto stopSearch = qScopeGuard([&] {
        search.kill();
        search.waitForFinished();
    });
    // Stops at whichever comes first: the box was found, or the updater ended without showing one.
    // The next check tells these two apart.
    QTRY_VERIFY_WITH_TIMEOUT(
        search.state() == QProcess::NotRunning || relayne.state() != QProcess::Running, 20000);
    QVERIFY2(relayne.state() == QProcess::Running,
             "the updater ended instead of showing the error");
    QCOMPARE(search.exitCode(), 0);
    // The search prints one window number per line; the first is enough.
    const QString box = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n').value(0);
    QVERIFY(!box.isEmpty());
    // Waits for the focus before sending Return, as the key goes to whichever window holds it. A
    // result of 0 means the tool itself succeeded.
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box,
                                QStringLiteral("key"), QStringLiteral("Return")}),
             0);
    // The program keeps running, and no update was started.
    QTest::qWait(1000);
    QCOMPARE(relayne.state(), QProcess::Running);
    QVERIFY(server->requests.isEmpty());
    QCOMPARE(readAll(target), oldTarget);
}

void TestRelayneWindow::replacementFails_data()
{
    // Names the obstacle: an immutable file, an immutable folder, a file system mounted read-only,
    // or a rename step made to fail.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    // A ".exe" target is tested by the process list, any other by the write
    // open; only a running program counts as in use either way.
    QTest::newRow("immutable .exe target") << "target"
                                           << "kwn.exe";
    QTest::newRow("immutable target") << "target"
                                      << "kwn";
    QTest::newRow("folder cannot be written") << "folder"
                                              << "kwn.exe";
    QTest::newRow("read-only mount") << "mount"
                                     << "kwn";
    QTest::newRow("rename fails") << "rename"
                                  << "kwn.exe";
}

void TestRelayneWindow::replacementFails()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QString folder = dir->filePath(QStringLiteral("app"));
    // Mounted writable at first, since the old file still has to be written there. The switch to
    // read-only follows further down.
    if (kind == QLatin1String("mount")) {
        folder = dir->filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, nullptr) != 0)
            QSKIP("no permission to mount a file system");
    }
    // Runs on a skip or a failed check as well. Detaching works while the mount is busy, and it
    // has to be gone before cleanup() removes the folder around it.
    const auto unmount = qScopeGuard([&] {
        if (kind == QLatin1String("mount"))
            ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH);
    });
    const QString moved = folder + u'/' + name;
    QVERIFY(write(moved, oldTarget));
    // For "kwn.exe" the script from init() would remain beside it, and the later check that the
    // folder holds exactly one file would fail.
    if (moved != target)
        QFile::remove(target);
    target = moved;
    // The immutable flag on a file stops writing and replacing that file; on a folder it stops
    // names from being added, renamed or removed in it.
    const QString frozen = kind == QLatin1String("folder") ? folder : target;
    const bool immutable = kind == QLatin1String("target") || kind == QLatin1String("folder");
    if (immutable) {
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), frozen}) != 0)
            QSKIP("the file system does not support immutable files");
    } else if (kind == QLatin1String("mount")) {
        QVERIFY(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr,
                        MS_REMOUNT | MS_RDONLY, nullptr) == 0);
    } else {
        // The hook is asked at each step, and false makes that step fail. Here everything before
        // the rename goes ahead, so a staged copy may already exist and has to be cleared away
        // again.
        kw::platform::SetReplaceStepHook(
            [](kw::platform::ReplaceStep s) { return s != kw::platform::ReplaceStep::Rename; });
    }
    const bool ok = run(QStringLiteral("/url=%1 /target=%2 /restart")
                            .arg(server->url(QStringLiteral("/file")), target));
    // Lifted before the checks, because neither the old file nor its folder could be deleted
    // afterwards if one of them failed.
    if (immutable)
        QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), frozen});
    QVERIFY(!ok);
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("The update has failed because the file could not be replaced!"));
    QVERIFY(form->findChild<QPushButton *>(QStringLiteral("btnRestart"))->isVisible());
    QCOMPARE(readAll(target), oldTarget);
    // No staged copy, hidden or not, may remain beside the old file.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{name});
    // The download stays for the user, and the box says where.
    QCOMPARE(tempFiles().size(), 1);
    // The full path is rebuilt because the box has to quote it exactly, and the file there has to
    // be the complete signed download.
    const QString kept = env->runtimeDir() + u'/' + tempFiles().constFirst();
    QCOMPARE(readAll(kept), payload);
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen[0].text,
             QStringLiteral("The update has failed because the file could not be replaced!\n\n"
                            "The new file is kept here:\n") +
                 kept);
    QCOMPARE(answerer->seen[0].icon, QMessageBox::Critical);
    QTest::qWait(200);
    QVERIFY(!QFile::exists(recordPath));
}

void TestRelayneWindow::redirectBodiesCountAgainstTheCap_data()
{
    QTest::addColumn<int>("redirects"); // each with a body of 4 KiB
    QTest::addColumn<bool>("installed");
    QTest::newRow("within the cap") << 1 << true;
    QTest::newRow("beyond the cap") << 3 << false;
}

void TestRelayneWindow::redirectBodiesCountAgainstTheCap()
{
    QFETCH(int, redirects);
    QFETCH(bool, installed);
    // Leaves 6 KiB beyond the file. One redirect adds 4 KiB and stays inside; three add 12 KiB and
    // go over, although the file by itself would fit.
    settings.maxDownloadBytes = payload.size() + 6 * 1024;
    const QString url = server->url(QStringLiteral("/padredirect/%1").arg(redirects));
    QCOMPARE(run(QStringLiteral("/url=%1 /target=%2").arg(url, target)), installed);
    QCOMPARE(readAll(target), installed ? payload : oldTarget);
    if (!installed) {
        QCOMPARE(answerer->seen.size(), 1);
        // The message quotes the cap itself, not the size that was received.
        QCOMPARE(answerer->seen[0].details,
                 QStringLiteral("The answer is larger than the %1 bytes allowed.")
                     .arg(settings.maxDownloadBytes));
    }
}

void TestRelayneWindow::fullDiskIsTheReason()
{
    // The target's folder on a file system with room for the old file only.
    const QString folder = dir->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder));
    // 8 KiB take the small script but not the program as well. Mounting needs privileges, so the
    // test is skipped without them.
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=8k") != 0)
        QSKIP("no permission to mount a file system");
    const auto unmount =
        qScopeGuard([&] { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); });
    target = folder + QStringLiteral("/kwn");
    QVERIFY(write(target, oldTarget));
    // Guards the premise: a program of 8 KiB or less might fit, and the disk would not be full.
    QVERIFY(payload.size() > 8 * 1024);
    QVERIFY(!run(
        QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), target)));
    QCOMPARE(answerer->seen.size(), 1);
    // Running out of room counts as a failed download and not as a failed replacement, and the old
    // file stays complete.
    QCOMPARE(answerer->seen[0].text, Dialog5);
    QCOMPARE(answerer->seen[0].details, QStringLiteral("The disk is full."));
    QCOMPARE(readAll(target), oldTarget);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"kwn"});
}

void TestRelayneWindow::versionChecks_data()
{
    QTest::addColumn<QString>("installed"); // the target's version; empty: a file without one
    QTest::addColumn<QString>("download");  // the signed download's; empty: none
    QTest::addColumn<QString>("offered");   // the switch /version=; empty: not given
    QTest::addColumn<QString>("refusal");   // empty: installed

    QTest::newRow("newer build") << "2.0.0.10"
                                 << "2.0.0.11"
                                 << ""
                                 << "";
    // Equal versions are accepted, so a damaged installation can be updated with the same build.
    QTest::newRow("same build again") << "2.0.0.10"
                                      << "2.0.0.10"
                                      << ""
                                      << "";
    QTest::newRow("older build") << "2.0.0.10"
                                 << "1.9.9.99"
                                 << ""
                                 << "The downloaded version 1.9.9.99 is older than the installed "
                                    "version 2.0.0.10.";
    QTest::newRow("build without a version") << "2.0.0.10"
                                             << ""
                                             << ""
                                             << "The downloaded file carries no version, but the "
                                                "installed one is version 2.0.0.10.";
    QTest::newRow("the offered version") << "2.0.0.10"
                                         << "2.0.0.11"
                                         << "2.0.0.11"
                                         << "";
    // An offer is met by exactly that version. A newer one is refused too, even though it would
    // pass the comparison with the installed 2.0.0.10.
    QTest::newRow("a newer build than offered")
        << "2.0.0.10"
        << "2.0.0.12"
        << "2.0.0.11"
        << "The downloaded version 2.0.0.12 is not the version 2.0.0.11 that was offered.";
    QTest::newRow("an older build than offered")
        << ""
        << "1.9.9.99"
        << "2.0.0.11"
        << "The downloaded version 1.9.9.99 is not the version 2.0.0.11 that was offered.";
    QTest::newRow("offer, build without a version")
        << ""
        << ""
        << "2.0.0.11"
        << "The downloaded file carries no version, but version 2.0.0.11 was offered.";
    QTest::newRow("target without a version takes any build") << ""
                                                              << "1.9.9.99"
                                                              << ""
                                                              << "";
    QTest::newRow("target without a version, the offered one") << ""
                                                               << "2.0.0.11"
                                                               << "2.0.0.11"
                                                               << "";
}

void TestRelayneWindow::versionChecks()
{
    QFETCH(QString, installed);
    QFETCH(QString, download);
    QFETCH(QString, offered);
    QFETCH(QString, refusal);
    if (!installed.isEmpty()) {
        // oldTarget follows the file, so the check after a refusal compares with this build and
        // not with the script from init().
        oldTarget = withFileVersion(versioned, installed);
        QVERIFY(write(target, oldTarget));
    }
    // The version is set first and the result signed, which leaves the signature valid. A refusal
    // can then come only from the version.
    const QByteArray file =
        download.isEmpty() ? payload : signedByPublisher(withFileVersion(versioned, download));
    server->files.insert(QStringLiteral("/build"), file);
    const QString version = offered.isEmpty() ? QString() : QStringLiteral(" /version=") + offered;

    // The three values are filled in by one arg() call, so a percent sign inside the address is
    // not taken for a placeholder.
    const bool ok = run(QStringLiteral("/url=%1 /target=%2 /restart /commandline=/updated%3")
                            .arg(server->url(QStringLiteral("/build")), target, version));
    if (refusal.isEmpty()) {
        QVERIFY(ok);
        QVERIFY(answerer->seen.isEmpty());
        QCOMPARE(readAll(target), file);
        return;
    }
    QVERIFY(!ok);
    QCOMPARE(answerer->seen.size(), 1);
    QCOMPARE(answerer->seen[0].text,
             refusal + QStringLiteral("\n\nThe installed file is left as it is."));
    QCOMPARE(answerer->seen[0].icon, QMessageBox::Critical);
    // Just Cancel and no Retry, unlike a failed download: the same address would bring the same
    // version again.
    QCOMPARE(answerer->seen[0].buttons, QMessageBox::StandardButtons(QMessageBox::Cancel));
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("The update has failed"));
    QCOMPARE(readAll(target), oldTarget);
    QCOMPARE(QDir(dir->filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kwn")});
    QVERIFY(tempFiles().isEmpty());
    QTest::qWait(200);
    QVERIFY(!QFile::exists(recordPath)); // nothing was started
}

void TestRelayneWindow::noPrivateFolderNeeded_data()
{
    QTest::addColumn<bool>("cacheSquatted");
    QTest::addColumn<bool>("replaceFails");
    QTest::newRow("the update") << false << false;
    QTest::newRow("a refused install keeps the download in the user's cache") << false << true;
    QTest::newRow("no private folder at all: the update") << true << false;
    // With neither folder usable a refused install has nowhere to keep the download, and the box
    // has to say so and not name a path.
    QTest::newRow("no private folder at all: a refused install says so") << true << true;
}

// No runtime folder, and another user holds kwill-<uid> in the shared
// temporary folder.
void TestRelayneWindow::noPrivateFolderNeeded()
{
    QFETCH(bool, cacheSquatted);
    QFETCH(bool, replaceFails);
    if (::geteuid() != 0)
        QSKIP("making a folder of another user needs root");
    const QString tmp = env->root() + QStringLiteral("/tmp");
    const QString cache = env->root() + QStringLiteral("/cache");
    // These three objects hold the changed variables until the function returns and then put the
    // old values back. The null value removes the runtime folder, which makes the updater look for
    // another place.
    const EnvironmentValue runtime("XDG_RUNTIME_DIR", QString());
    const EnvironmentValue tmpdir("TMPDIR", tmp);
    const EnvironmentValue cacheHome("XDG_CACHE_HOME", cache);
    // The name ends in the user's number. As the test runs as root, the occupied folder is
    // "kwill-0".
    QVERIFY(squat(tmp + QStringLiteral("/kwill-%1").arg(::geteuid())));
    const QString fallback = cache + QStringLiteral("/kwill-tmp");
    if (cacheSquatted)
        QVERIFY(squat(fallback));
    // Fails the rename step and lets the others pass, so a download that is already checked has to
    // be kept somewhere.
    if (replaceFails)
        kw::platform::SetReplaceStepHook(
            [](kw::platform::ReplaceStep s) { return s != kw::platform::ReplaceStep::Rename; });

    const bool ok =
        run(QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), target));
    QCOMPARE(ok, !replaceFails);
    QCOMPARE(readAll(target), replaceFails ? oldTarget : payload);
    const QStringList kept = cacheSquatted
                                 ? QStringList()
                                 : QDir(fallback).entryList({QStringLiteral("k-*")}, QDir::Files);
    // A successful update must ask nothing and leave no copy behind, even where both folders
    // belong to someone else.
    if (!replaceFails) {
        QVERIFY(answerer->seen.isEmpty());
        QVERIFY(kept.isEmpty());
        return;
    }
    const QString failed =
        QStringLiteral("The update has failed because the file could not be replaced!\n\n");
    QCOMPARE(answerer->seen.size(), 1);
    if (cacheSquatted) {
        QCOMPARE(answerer->seen[0].text,
                 failed + QStringLiteral("The new file could not be kept."));
    } else {
        QCOMPARE(kept.size(), 1);
        // The kept file has to be the complete download, and the box below has to name exactly
        // this path.
        QCOMPARE(readAll(fallback + u'/' + kept[0]), payload);
        QCOMPARE(answerer->seen[0].text, failed + QStringLiteral("The new file is kept here:\n") +
                                             fallback + u'/' + kept[0]);
    }
}

void TestRelayneWindow::earlierRunsLeftoversGo()
{
    // A staged file of a run that was killed, and downloads kept by earlier
    // failed installs, a week old and a day old.
    const QString staged = dir->filePath(QStringLiteral("app/.kwn.new-3f9k2"));
    QVERIFY(write(staged, dummy));
    // Writes a kept download and sets its age. The flush comes before the new time, because bytes
    // written out later, on closing, would set the modification time to now again.
    const auto keep = [&](const QString &name, int daysAgo) {
        QFile f(env->runtimeDir() + u'/' + name);
        return f.open(QIODevice::WriteOnly) && f.write(dummy) == dummy.size() && f.flush() &&
               f.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo),
                             QFileDevice::FileModificationTime);
    };
    const QString old = QStringLiteral("k-{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    const QString recent = QStringLiteral("k-{7C9E6679-7425-40DE-944B-E07FC1F90AE7}");
    // Eight days lies beyond the week and one day within it, so the final check shows both that
    // old files go and that recent ones stay.
    QVERIFY(keep(old, 8));
    QVERIFY(keep(recent, 1));

    QVERIFY(run(
        QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/file")), target)));
    QCOMPARE(readAll(target), payload);
    QCOMPARE(QDir(dir->filePath(QStringLiteral("app"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("kwn")});
    QCOMPARE(tempFiles(), QStringList{recent});
}

void TestRelayneWindow::unreadableArgumentsAreRefused()
{
    // A double quote inside the target's argument: read from the joined
    // command line, the switch would name app/kwn instead.
    const QString sent = dir->filePath(QStringLiteral("app/k\"wn"));
    QProcess relayne;
    relayne.start(builtProgram(QStringLiteral("Relayne")),
                  {QStringLiteral("/url=") + server->url(QStringLiteral("/file")),
                   QStringLiteral("/target=") + sent});
    QVERIFY(relayne.waitForStarted());
    const auto cleanup = qScopeGuard([&] {
        relayne.kill();
        relayne.waitForFinished();
    });
    // The framework's error box, captioned with the application title.
    QProcess search;
    // Runs beside the test for the same reason as in brokenCatalogIsShown(): the updater may end
    // without a box, and a blocking search would not notice.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(relayne.processId()), QStringLiteral("--name"),
                  QStringLiteral("^Mise à jour")});
    const auto stopSearch = qScopeGuard([&] {
        search.kill();
        search.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        search.state() == QProcess::NotRunning || relayne.state() != QProcess::Running, 20000);
    QVERIFY2(relayne.state() == QProcess::Running, "the updater ended without a word");
    QCOMPARE(search.exitCode(), 0);
    const QString box = QString::fromLatin1(search.readAllStandardOutput()).split(u'\n').value(0);
    QVERIFY(!box.isEmpty());
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box,
                                QStringLiteral("key"), QStringLiteral("Return")}),
             0);
    // The program ends, and it asked for nothing and touched nothing.
    QVERIFY(relayne.waitForFinished(10000));
    // The exit code tells the caller about the refusal, too. In brokenCatalogIsShown() the program
    // goes on after its box; here it has to end.
    QCOMPARE(relayne.exitCode(), 1);
    QVERIFY(server->requests.isEmpty());
    QCOMPARE(readAll(target), oldTarget);
    QVERIFY(!QFile::exists(sent));
}

// Permission bits stop only another user: the window runs as nobody, in a
// folder it may write to, over a target it may not.
void TestRelayneWindow::targetThatRefusesWritingStays()
{
    // Root is needed to hand a folder to nobody and to start the child under that user.
    if (::geteuid() != 0)
        QSKIP("running as another user needs root");
    // QTemporaryDir creates its folder for the owner alone, so nobody could not even pass through
    // it to the files below.
    QVERIFY(::chmod(QFile::encodeName(dir->path()).constData(), 0755) == 0);
    const QString folder = dir->filePath(QStringLiteral("shared"));
    const QString runtime = dir->filePath(QStringLiteral("nobody-runtime"));
    QVERIFY(QDir().mkpath(folder) && QDir().mkpath(runtime));
    // Anyone may create and rename files in here, so the system itself would allow a rename over
    // the target. The updater has to respect the target's own permissions, which deny writing to
    // this user.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0777) == 0);
    QVERIFY(::chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0);
    target = folder + QStringLiteral("/kwn");
    QVERIFY(write(target, oldTarget));
    QVERIFY(::chmod(QFile::encodeName(target).constData(), 0755) == 0);
    const QString trustFile = dir->filePath(QStringLiteral("trust.pem"));
    QVERIFY(write(trustFile, trust));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Both variables point to a folder nobody owns, so the child has a place to keep the refused
    // download.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), runtime);
    child.setProcessEnvironment(environment);
    QSignalSpy finished(&child, &QProcess::finished);
    // setpriv changes user and group, drops the extra groups and then runs the child in the same
    // process, so output and exit reach this QProcess directly.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QStringLiteral(DOWNLOAD_CHILD),
                 server->url(QStringLiteral("/file")), target, trustFile, QStringLiteral("16")});
    QVERIFY(child.waitForStarted());
    QVERIFY(finished.wait(60000));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    QVERIFY2(out.startsWith(QStringLiteral(
                 "dialog=The update has failed because the file could not be replaced!")),
             qPrintable(out + QString::fromLocal8Bit(child.readAllStandardError())));
    QVERIFY2(out.contains(QStringLiteral(" success=0 ")), qPrintable(out));
    QCOMPARE(readAll(target), oldTarget);
    // The owner is still root. A file put in place by the child would belong to nobody, even if
    // its content were the same.
    QCOMPARE(QFileInfo(target).ownerId(), 0u);
    const QStringList kept = QDir(runtime).entryList({QStringLiteral("k-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(readAll(runtime + u'/' + kept[0]), payload);
}

void TestRelayneWindow::restartButtonStartsOldTarget()
{
    // A program that can leave a record, in place of the script from init(), so the start can be
    // observed.
    QVERIFY(write(target, dummy));
    // The 404 ends the update and brings up the button. There is no /restart here: the button
    // works without that switch and still passes on the arguments.
    QVERIFY(!run(QStringLiteral("/url=%1 /target=%2 /commandline=\">x y> /updated\"")
                     .arg(server->url(QStringLiteral("/missing")), target)));
    auto *btn = form->findChild<QPushButton *>(QStringLiteral("btnRestart"));
    QVERIFY(btn->isVisible());
    QSignalSpy closed(form.get(), &TfrmMain::closed);
    QTest::mouseClick(btn, Qt::LeftButton);
    // Three lines: the folder, "x y" kept together by the > marks, and "/updated".
    QTRY_VERIFY_WITH_TIMEOUT(relaunchRecord().size() == 3, 10000);
    QCOMPARE(relaunchRecord(), (QStringList{QFileInfo(target).absolutePath(), "x y", "/updated"}));
    QCOMPARE(form->findChild<QLabel *>(QStringLiteral("lblStatus"))->text(),
             QStringLiteral("Application has been relaunched..."));
    QVERIFY(closed.wait(6000));
}

void TestRelayneWindow::progressAndScreenshots()
{
    const QString shots = qEnvironmentVariable("KW_BUILD_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    // A larger file so the bar moves in visible steps.
    QByteArray big = dummy + QByteArray(4 * 1024 * 1024, 'x');
    // The size is the dummy's plus 4 MiB. The missing signature is noticed after the download, so
    // the bar can fill up before the update fails.
    server->files.insert(QStringLiteral("/file"), big); // unsigned: fails at the end

    // Minus one means not captured yet, which lets the probe take its values and picture once.
    int midValue = -1, midMaximum = -1;
    bool animating = false;
    QTimer probe;
    connect(&probe, &QTimer::timeout, this, [&] {
        // The probe starts before run() has created the window.
        if (!form)
            return;
        auto *pb = form->findChild<QProgressBar *>(QStringLiteral("pbDownload"));
        auto *ani = form->findChild<QLabel *>(QStringLiteral("aniDownloading"));
        // Past the first third and short of the end, so the picture shows a bar that is clearly
        // under way.
        if (midValue < 0 && pb->value() > big.size() / 3 && pb->value() < big.size()) {
            midValue = pb->value();
            midMaximum = pb->maximum();
            animating = ani->isVisible() && ani->movie()->state() == QMovie::Running;
            form->grab().save(shots + QStringLiteral("/relayne-downloading.png"));
        }
    });
    probe.start(50);
    QVERIFY(!run(
        QStringLiteral("/url=%1 /target=%2").arg(server->url(QStringLiteral("/slow")), target)));
    probe.stop();
    // The bar counts bytes: its maximum is the size of the file, not the 100 it starts with.
    QCOMPARE(midMaximum, int(big.size()));
    QVERIFY(midValue > 0);
    QVERIFY(animating);
    auto *pb = form->findChild<QProgressBar *>(QStringLiteral("pbDownload"));
    auto *ani = form->findChild<QLabel *>(QStringLiteral("aniDownloading"));
    QCOMPARE(pb->value(), pb->maximum());
    // After a failure the animation is stopped but not hidden, and it rests on the frame checked
    // below.
    QVERIFY(ani->isVisible());
    QCOMPARE(ani->movie()->state(), QMovie::NotRunning);
    QCOMPARE(ani->movie()->currentFrameNumber(), 66);
    QVERIFY(form->grab().save(shots + QStringLiteral("/relayne-failed.png")));
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included afterwards
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestRelayneWindow)
#include "tst_frmmain.moc"
