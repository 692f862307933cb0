// The first-start page of the window's browser: shown when the built-in
// service is not there and nothing else is watched, never over a page the
// service sent.
#include "notifier/frmmain.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/streamwatcher.h"
#include "tests/support/guitest.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

using namespace kwillwatch;

namespace {

// Milliseconds. The waits that use it poll and go on as soon as their condition holds, so only a
// failing run takes the full time.
constexpr int LoadTimeout = 30000;

// One host plays both the service and the accounts server, so a single dead address or a single
// simulator covers both.
Config configFor(const QString &serviceHost)
{
    Config c;
    c.serviceHost = c.accountsHost = serviceHost;
    c.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
    c.updateServerHost = QStringLiteral("127.0.0.1:9");
    c.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
    return c;
}

// A local port where nothing listens: connections to it are refused.
quint16 closedPort()
{
    // Listening without a port number lets the system pick a free one. The number is read before
    // the destructor closes the server on return, which is what leaves the port unserved.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// Runs a script and waits up to ten seconds for its asynchronous answer. The callback shares
// ownership of the result, so an answer after the timeout still writes to live memory. A timeout
// yields an invalid QVariant, which callers read as false, an empty list or an empty string.
QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant &value) { *result = value; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, 10000);
    return result->value_or(QVariant());
}

// Puts one profile where the form is to find it, so it has to run after the environment exists and
// before the form is built. The && chain creates the directory before opening the file, and any
// failed step gives false.
bool writeProfiles(const IsolatedEnvironment &env)
{
    const QJsonObject reading{{"label", "Unread"}, {"kind", "title"}, {"expression", "(\\d+)"}};
    const QJsonObject inbox{{"name", "Inbox"},
                            {"address", "https://mail.kwillwatch.invalid/"},
                            {"readings", QJsonArray{reading}}};
    const QString dir = env.configHome() + QStringLiteral("/Tavrel/Tavrel Kwill");
    QFile file(dir + QStringLiteral("/profiles.json"));
    return QDir().mkpath(dir) && file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(QJsonObject{{"format", 1}, {"profiles", QJsonArray{inbox}}})
                          .toJson()) > 0;
}

} // namespace

// Qt Test runs each private slot once per row of its _data slot, so every row gets a fresh
// environment and form.
class TestStartPage : public QObject
{
    Q_OBJECT
private slots:
    void shownWhenTheServiceIsNotThere_data();
    void shownWhenTheServiceIsNotThere();
    void notShown_data();
    void notShown();
};

void TestStartPage::shownWhenTheServiceIsNotThere_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("userProfile");
    // The .invalid top-level domain is reserved and never resolves, so this row fails at name
    // lookup. The next one uses a numeric address and fails at the connection instead.
    QTest::newRow("host does not resolve") << QStringLiteral("stream.kwillwatch.invalid") << false;
    QTest::newRow("connection refused")
        << QStringLiteral("127.0.0.1:%1").arg(closedPort()) << false;
    // The profiles go on while the service is not there: no browser error page.
    QTest::newRow("a user profile exists") << QStringLiteral("stream.kwillwatch.invalid") << true;
}

void TestStartPage::shownWhenTheServiceIsNotThere()
{
    QFETCH(QString, host);
    QFETCH(bool, userProfile);
    IsolatedEnvironment env;
    if (userProfile)
        QVERIFY(writeProfiles(env));
    // Declared before the form, so it is destroyed after the form that holds a pointer to it.
    QNetworkAccessManager network;
    TfrmMain form(configFor(host), &network);
    Browser *browser = form.browser();
    // The spies are attached before the form is shown and before the first wait, so that the
    // results those waits deliver are counted.
    QSignalSpy loads(browser, &Browser::loadEnd);
    QSignalSpy analysed(form.streamWatcher(), &StreamWatcher::pageAnalysed);
    QSignalSpy requested(browser, &Browser::watchNewPageRequested);
    // The screenshot below crops from the root window's origin, so the frame has to sit there.
    form.move(0, 0);
    form.resize(900, 600);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTRY_VERIFY_WITH_TIMEOUT(browser->showingStartPage(), LoadTimeout);
    QWebEnginePage *page = browser->view()->page();
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("Welcome to Kwillwatch"), 5000);
    // The failed load was told as such; the start page's own load is not.
    QCOMPARE(loads.count(), 1);
    QCOMPARE(loads.first().first().toBool(), false);
    QCOMPARE(analysed.count(), 0);
    // At the window's designed size the way on is in view, without scrolling.
    form.resize(635, 348);
    // The rectangle is relative to the viewport. A button from 290 to 330 passes with an
    // innerHeight of 348 and fails with 320. Only the vertical direction is checked.
    const auto buttonInView = [&] {
        return evaluate(page, QStringLiteral("(function () { var r = document.getElementById("
                                             "'watch-a-page').getBoundingClientRect();"
                                             " return r.top >= 0 && r.bottom <= innerHeight;"
                                             " })()"))
            .toBool();
    };
    QTRY_VERIFY_WITH_TIMEOUT(buttonInView(), 10000);
    form.resize(900, 600);
    // Taken only on request. Both .invalid rows write the same file name, so the later row's
    // picture remains. The tool's exit code is ignored and cannot fail the test.
    if (const QByteArray shots = qgetenv("KW_SCREENSHOT_DIR");
        !shots.isEmpty() && host.endsWith(u".invalid")) {
        QTest::qWait(300);
        QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
             QStringLiteral("%1x%2+0+0")
                 .arg(form.frameGeometry().width())
                 .arg(form.frameGeometry().height()),
             QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("start-page.png"))});
    }

    // The button, pressed with the pointer, asks for a new watch and leads nowhere.
    const QVariantList xy =
        evaluate(page, QStringLiteral("(function () { var button = document.getElementById("
                                      "'watch-a-page'); button.scrollIntoView();"
                                      " var r = button.getBoundingClientRect();"
                                      " return [r.left + r.width / 2, r.top + r.height / 2]; })()"))
            .toList();
    // A script that timed out gives an empty list, so this guards the indexing below.
    QCOMPARE(xy.size(), 2);
    // The script answers in CSS pixels. Multiplying by the zoom factor gives view coordinates, so
    // 300 at zoom 1.5 becomes 450, and mapToGlobal turns those into screen coordinates for
    // xdotool.
    const QPoint button =
        browser->view()->mapToGlobal(QPoint(qRound(xy[0].toDouble() * page->zoomFactor()),
                                            qRound(xy[1].toDouble() * page->zoomFactor())));
    const QUrl before = page->url();
    // Going first to a point 6 pixels off and then to the centre makes the pointer really move,
    // even if an earlier row left it on the button.
    for (const int offset : {6, 0})
        QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                                   {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                    QString::number(button.x() + offset),
                                    QString::number(button.y() + offset)}),
                 0);
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                               {QStringLiteral("click"), QStringLiteral("1")}),
             0);
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 5000);
    // Leaves time for a second request or a navigation to show up before the checks that there was
    // none.
    QTest::qWait(500);
    QCOMPARE(requested.count(), 1);
    QVERIFY(browser->showingStartPage());
    QCOMPARE(page->url(), before);
    QCOMPARE(loads.count(), 1);
}

void TestStartPage::notShown_data()
{
    QTest::addColumn<QString>(
        "server"); // "": none; "500": answers 500; "goes away": after the stream
    QTest::addColumn<bool>("userProfile");
    QTest::newRow("the server answers 500") << QStringLiteral("500") << false;
    QTest::newRow("the server goes away after the stream") << QStringLiteral("goes away") << false;
}

void TestStartPage::notShown()
{
    QFETCH(QString, server);
    QFETCH(bool, userProfile);
    IsolatedEnvironment env;
    std::unique_ptr<SimulatorProcess> sim;
    QString host = QStringLiteral("stream.kwillwatch.invalid");
    if (!server.isEmpty()) {
        sim = std::make_unique<SimulatorProcess>();
        QVERIFY2(sim->isReady(), qPrintable(sim->error()));
        // Set before the form exists, so that its first request already meets the fault.
        if (server == QLatin1String("500"))
            QVERIFY(sim->control({{"fault", "500"}}));
        host = sim->serviceHost();
    }
    if (userProfile)
        QVERIFY(writeProfiles(env));
    QNetworkAccessManager network;
    TfrmMain form(configFor(host), &network);
    Browser *browser = form.browser();
    QSignalSpy loads(browser, &Browser::loadEnd);
    QSignalSpy analysed(form.streamWatcher(), &StreamWatcher::pageAnalysed);
    form.show();
    QTRY_VERIFY_WITH_TIMEOUT(loads.count() >= 1, LoadTimeout);
    if (server == QLatin1String("goes away")) {
        // The stream must have been analysed before the server stops, or this would be a first
        // load that failed rather than a loss after success.
        QTRY_VERIFY_WITH_TIMEOUT(analysed.count() >= 1, LoadTimeout);
        QVERIFY(sim->stop());
        // Drops the successful loads, so that first() below is the result of the refresh.
        loads.clear();
        form.streamWatcher()->RefreshStream();
        QTRY_VERIFY_WITH_TIMEOUT(loads.count() >= 1, LoadTimeout);
        QCOMPARE(loads.first().first().toBool(), false);
    }
    // A start page could still appear after loadEnd, so its absence is checked only after a pause.
    QTest::qWait(1000);
    QVERIFY(!browser->showingStartPage());
    QVERIFY(browser->view()->page()->title() != QStringLiteral("Welcome to Kwillwatch"));
    // The authority includes the port, so this shows the browser still stands at the simulator's
    // own address.
    QCOMPARE(QUrl(browser->url()).authority(), host);
    // The text comes from the body of the error answer, which shows that the server's page was
    // left in place.
    if (server == QLatin1String("500"))
        QVERIFY(evaluate(browser->view()->page(), QStringLiteral("document.body.innerText"))
                    .toString()
                    .contains(QStringLiteral("Something went wrong on our side.")));
}

// The moc include after this line supplies the meta-object code that Q_OBJECT needs for a class
// declared in a .cpp file.
KW_BROWSER_TEST_MAIN(TestStartPage)

#include "tst_startpage.moc"
