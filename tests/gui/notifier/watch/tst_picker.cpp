// The element picker in the window's browser, against the simulator's inbox,
// with real pointer clicks (xdotool) at the elements' places on the screen.
#include "notifier/profilesui/profileeditor.h"
#include "notifier/watch/elementpicker.h"
#include "notifier/watch/pickoverlay.h"
#include "tests/support/streamfixture.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QWebEngineScript>

#include <algorithm>
#include <memory>
#include <optional>

using namespace kwillwatch;
using namespace kwtest;

// A signal spy keeps a signal's arguments as QVariants, and value<PickedElement>() reads the pick
// back out of one. Both need the type declared to Qt's meta-type system, which must be done at
// global scope, hence the full name outside the namespace.
Q_DECLARE_METATYPE(kwillwatch::PickedElement)

namespace kwillwatch {
// A failed comparison shows what the picker proposed.
char *toString(const PickedSelector &s)
{
    // QCOMPARE finds this function by argument-dependent lookup, so it must stand in the namespace
    // of PickedSelector. The string is allocated by QTest::toString and freed by the test
    // framework. For {"#unread", 1, "3"} it reads #unread (1): "3".
    return QTest::toString(
        QStringLiteral("%1 (%2): \"%3\"").arg(s.selector).arg(s.count).arg(s.value));
}
} // namespace kwillwatch

namespace {

// A JSON literal of one string, for a script.
QString literal(const QString &text)
{
    // The string is wrapped in an array to get a document out of it, and the two brackets are cut
    // off again: a"b becomes ["a\"b"], of which mid(1, size - 2) leaves "a\"b" with its quotes.
    // The result can be pasted into a script as it is, quotes and backslashes included.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Blocks until the tool has exited. A tool that cannot be started or that crashes gives a negative
// code, so it counts as a failure just like a non-zero exit.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// The fixture of the selector cases: each case's target is the element whose
// data-target attribute names it (an attribute the picker does not use).
const char *const SelectorFixture =
    "<!DOCTYPE html><html><head><title>Cases</title></head><body>\n"
    "<div id=\"total\">42</div>\n"
    "<form><output name=\"sum\" data-target=\"name\">7</output></form>\n"
    "<span class=\"css-1x2y3z Badge_count__3xK9a kQqbYe count\" data-target=\"classes\">5</span>\n"
    "<div id=\"a8f3c2e9b1d0\" class=\"total-box\"><b data-target=\"generated-id\">9</b></div>\n"
    "<ul class=\"list\"><li class=\"item\">A</li><li class=\"item\" data-target=\"item\">B</li>"
    "<li class=\"item\">C</li></ul>\n"
    "<table class=\"prices\"><tr class=\"row\"><td>x</td><td class=\"price\">1</td></tr>"
    "<tr class=\"row\"><td>y</td><td class=\"price\" data-target=\"cell\">2</td></tr>"
    "<tr class=\"row\"><td>z</td><td class=\"price\">3</td></tr></table>\n"
    "<p id=\"order.status\" data-target=\"escaped\">  Shipped\n  today </p>\n"
    "<span class=\"x9f8e7d6\" data-testid=\"unread-count\" data-target=\"testid\">4</span>\n"
    "<button aria-label=\"3 new\" class=\"bell\" data-target=\"label\">3</button>\n"
    // A webmail's list: each row has its message's id, newest first.
    "<table class=\"messagelist\"><tbody>"
    "<tr id=\"rcmrowOTc\" class=\"message unread\"><td class=\"subject\"><span "
    "class=\"subject\"><a href=\"?_uid=97\"><span>Lunch?</span></a></span></td></tr>"
    "<tr id=\"rcmrowOTY\" class=\"message unread\"><td class=\"subject\"><span "
    "class=\"subject\"><a href=\"?_uid=96\"><span data-target=\"mail\">Minutes</span></a>"
    "</span></td></tr>"
    "<tr id=\"rcmrowOTU\" class=\"message\"><td class=\"subject\"><span class=\"subject\">"
    "<a href=\"?_uid=95\"><span>Welcome</span></a></span></td></tr></tbody></table>\n"
    "<ul><li id=\"msg-95\" class=\"mail\"><b data-target=\"numbered\">Hi</b></li></ul>\n"
    // A feed reader's tree and headline list, as Tiny Tiny RSS draws them:
    // rows with per-article ids, classes that change as the user reads or
    // selects ("Unread", "active", "dijitTreeRowSelected"), a feed's badge
    // removed at zero (the starred articles have none).
    "<div class=\"dijitTreeNodeContainer\" role=\"tree\">"
    "<div class=\"dijitTreeNode\" role=\"presentation\"><div class=\"dijitTreeRow\" "
    "role=\"presentation\"><span class=\"dijitTreeLabel\">Starred articles</span></div></div>"
    "<div class=\"dijitTreeNode dijitTreeNodeNotLoaded\" role=\"presentation\"><div "
    "class=\"dijitTreeRow Unread dijitTreeRowSelected\" role=\"presentation\"><span "
    "class=\"counterNode unread\" data-target=\"feed-badge\">2</span><span class=\"counterNode "
    "aux\"></span><span class=\"dijitTreeLabel Unread\">Kwillwatch news</span></div></div>"
    "<div class=\"dijitTreeNode dijitTreeNodeNotLoaded\" role=\"presentation\"><div "
    "class=\"dijitTreeRow Unread\" role=\"presentation\"><span class=\"counterNode "
    "unread\">1</span><span class=\"counterNode aux\"></span><span class=\"dijitTreeLabel "
    "Unread\">Other news</span></div></div></div>\n"
    "<div id=\"headlines-frame\" class=\"dijitContentPane cdm smooth-scroll\">"
    "<div class=\"cdm Unread expanded score-neutral active\" id=\"RROW-3\" "
    "data-article-id=\"3\"><div class=\"header\"><div class=\"left\"><i class=\"marked-pic "
    "marked-3\">star</i></div><span class=\"titleWrap hlMenuAttach\" data-article-id=\"3\">"
    "<a class=\"title\" href=\"http://news.example.org/3\" data-target=\"feed-newest\">Third "
    "news</a><span class=\"HLLCTR-3\"></span></span><span class=\"updated\">1 min</span></div>"
    "<div class=\"content\"><div class=\"footer\"><i>label_outline</i><span id=\"ATSTR-3\" "
    "data-target=\"feed-tags\">no tags</span></div></div></div>"
    "<div class=\"cdm Unread expanded score-neutral\" id=\"RROW-2\" data-article-id=\"2\" "
    "data-target=\"feed-row\"><div class=\"header\"><div class=\"left\"><i class=\"marked-pic "
    "marked-2\">star</i></div><span class=\"titleWrap hlMenuAttach\" data-article-id=\"2\">"
    "<a class=\"title\" href=\"http://news.example.org/2\">Second news</a><span "
    "class=\"HLLCTR-2\"></span></span><span class=\"updated\">2 min</span></div>"
    "<div class=\"content\"><div class=\"footer\"><i>label_outline</i><span id=\"ATSTR-2\">no "
    "tags</span></div></div></div>"
    "<div class=\"cdm expanded score-neutral\" id=\"RROW-1\" data-article-id=\"1\"><div "
    "class=\"header\"><div class=\"left\"><i class=\"marked-pic marked-1\">star</i></div><span "
    "class=\"titleWrap hlMenuAttach\" data-article-id=\"1\"><a class=\"title\" "
    "href=\"http://news.example.org/1\" data-target=\"feed-read\">Welcome</a><span "
    "class=\"HLLCTR-1\"></span></span><span class=\"updated\">3 min</span></div>"
    "<div class=\"content\"><div class=\"footer\"><i>label_outline</i><span id=\"ATSTR-1\">no "
    "tags</span></div></div></div>"
    "<div id=\"headlines-spacer\"><a href=\"#\">Click to open next unread feed.</a></div></div>\n"
    // Its headline view with one unread article: the row goes when it is
    // read, its list stays.
    "<div class=\"headlines\"><div class=\"hl Unread Selected\" id=\"RROW-7\" "
    "data-article-id=\"7\"><span class=\"title\" data-target=\"lone-row\">Only news</span>"
    "</div></div>\n"
    "</body></html>\n";

} // namespace

// QtTest runs the private slots in the order they are declared, with cleanup() after each test and
// after each row of a test with data. The helpers are plain private members so that they are not
// taken for tests. A Q_OBJECT class defined in a .cpp file needs its moc output included after it,
// as the last line does.
class TestPicker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void clickPicksTheBadgeUnseenByThePage();
    void coverLaidByThePageDoesNotStealThePick_data();
    void coverLaidByThePageDoesNotStealThePick();
    void escapeEndsPickingWithNothingChanged();
    void picksEndWithoutAClick_data();
    void picksEndWithoutAClick();
    void pageScriptsCannotSeeOrSteerThePicker();
    void contextMenuWatchesACellAndItsKind();
    void keyboardMenuWatchesTheFocusedElement();
    void tabPicksAnElementThatTakesNoFocus();
    void strictContentPolicyDoesNotStopThePicker();
    void selectors_data();
    void selectors();
    void descriptions_data();
    void descriptions();

private:
    // Asked of the fixture at each use, like page() and the overlay, so no test holds on to a
    // pointer from another test.
    Browser *browser() const { return f->watcher.browser(); }
    QWebEnginePage *page() const { return browser()->view()->page(); }
    bool loadInbox();
    // Runs a script in the page and waits for its value. The main world is the one the page's own
    // scripts live in; another world sees the same document but has its own globals, which is how
    // the tests look at the picker and at the page separately.
    QVariant evaluate(const QString &script, quint32 world = QWebEngineScript::MainWorld);
    QString dom()
    {
        // The whole document as markup. Taken before and after a picking, it shows a leftover
        // node, attribute or inline style as a difference; listeners and script variables do not
        // show in it.
        return evaluate(QStringLiteral("document.documentElement.outerHTML")).toString();
    }
    // The screen point at the centre of the element a script expression gives.
    std::optional<QPoint> centre(const QString &element);
    // Both helpers take screen points, as centre() gives them, and return false when xdotool
    // fails, so a test can tell a pointer that did not move from a picker that did not react.
    bool moveTo(const QPoint &point);
    bool click(const QPoint &point, int button = 1);
    // The outline of the element under the pointer, drawn over the view:
    // its box in CSS pixels, or an empty one when there is none.
    QRectF outlineBox();
    // Turns a box of the overlay, in the view's pixels, into the page's CSS pixels, so that it can
    // be held against elementBox().
    QRectF cssBox(const QRect &viewBox) const;
    QRectF elementBox(const QString &element);
    // Waits for the bar that offers a pick, and takes the pick.
    bool usePick(QString *shownText = nullptr);

    // One window, browser and simulator serve the whole run. The simulator's click counters
    // therefore go on counting from test to test, which is why the tests compare them with a count
    // taken at their own start and not with zero.
    std::unique_ptr<StreamFixture> f;
};

void TestPicker::initTestCase()
{
    // Registers the type at run time as well, before the first spy on a signal that carries it is
    // made.
    qRegisterMetaType<PickedElement>();
    f = std::make_unique<StreamFixture>();
    QVERIFY2(f->sim.isReady(), qPrintable(f->sim.error()));
    QVERIFY(QTest::qWaitForWindowExposed(&f->form));
    QVERIFY(QTest::qWaitFor([&] { return f->analysed.count() >= 1; }, LoadTimeout));
    // No refresh takes the page away during a test.
    if (f->check.isChecked())
        f->check.click();
    // The window sits in the screen's corner because the screenshots are cropped from the root
    // window at +0+0 with the size of the window's frame. The fixed size also keeps the page's
    // layout, and so the points to click, the same from run to run.
    f->form.move(0, 0);
    f->form.resize(1000, 800);
}

void TestPicker::cleanupTestCase()
{
    // The window and its browser go here, within the test run, and not whenever the test object
    // itself is destroyed.
    f.reset();
}

void TestPicker::cleanup()
{
    // A pick opens the editor above the window: the next test's pointer is
    // for the window's page.
    if (ProfileEditor *editor = f->form.profileEditor())
        closeDiscarding(editor);
    // Polled with the event loop running, so an editor that goes some events after its closing is
    // waited for before the next test starts.
    QTRY_VERIFY(!f->form.profileEditor());
}

bool TestPicker::loadInbox()
{
    // The unread count is set before the load, as the tests expect the page to be drawn with it:
    // the badge reads "3" and the title "(3) Inbox". If the simulator refuses the count, no load
    // is started. The load itself is started inside nextLoadEnds, so its end cannot be missed.
    if (!f->sim.setUnread(3) ||
        !f->nextLoadEnds([&] { browser()->loadUrl(f->sim.inboxUrl().toString()); }))
        return false;
    // A load that ended somewhere else is a failure too: the picks' page address is compared with
    // this one.
    return browser()->url() == f->sim.inboxUrl().toString();
}

QVariant TestPicker::evaluate(const QString &script, quint32 world)
{
    // The callback owns a share of the result, so an answer that comes after the wait has given up
    // is still written to living memory and not to a stack frame that is gone. The optional tells
    // "no answer yet" from an answer that is itself an empty QVariant, such as that of a script
    // returning undefined.
    auto result = std::make_shared<std::optional<QVariant>>();
    page()->runJavaScript(script, world, [result](const QVariant &value) { *result = value; });
    (void)QTest::qWaitFor([&] { return result->has_value(); }, 10000);
    // After ten seconds without an answer the value is an invalid QVariant. That reads as false,
    // 0, an empty string or an empty list, so callers test the converted value and need no
    // separate error path for a timeout.
    return result->value_or(QVariant());
}

std::optional<QPoint> TestPicker::centre(const QString &element)
{
    // The expression is pasted into the script in brackets, so any expression that gives one
    // element will do. One that gives null makes the script throw, no list of two numbers comes
    // back, and the caller gets nullopt. Nothing scrolls to the element, so it must lie in the
    // visible part of the page.
    const QVariantList xy =
        evaluate(
            QStringLiteral("(function () { var box = (") + element +
            QStringLiteral(").getBoundingClientRect();"
                           " return [box.left + box.width / 2, box.top + box.height / 2]; })()"))
            .toList();
    if (xy.size() != 2)
        return std::nullopt;
    // The script answers in CSS pixels from the corner of the viewport, while the view is measured
    // in its own pixels, which are larger by the zoom. At a zoom of 1.5 an element with left 100
    // and width 40 has its centre at 120, which is 180 in the view; mapToGlobal then adds the
    // view's place on the screen.
    const double zoom = page()->zoomFactor();
    return browser()->view()->mapToGlobal(
        QPoint(qRound(xy[0].toDouble() * zoom), qRound(xy[1].toDouble() * zoom)));
}

bool TestPicker::moveTo(const QPoint &point)
{
    // In steps from beside it, so that the page sees the pointer move.
    for (const int offset : {12, 6, 0}) {
        // For the point (100, 100) the pointer goes to (112, 112), (106, 106) and (100, 100). Thus
        // it really moves even if it already rests on the point, and --sync makes the tool wait
        // until it has.
        if (!xdotool({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                      QString::number(point.x() + offset), QString::number(point.y() + offset)}))
            return false;
        // Lets the event loop run between the steps, so that the browser handles each move on its
        // own and they are not merged into one.
        QTest::qWait(50);
    }
    return true;
}

bool TestPicker::click(const QPoint &point, int button)
{
    // Nothing is clicked if the pointer could not be brought to the point. The buttons are
    // numbered as X does it: 1 is the left one, 3 the right one.
    return moveTo(point) && xdotool({QStringLiteral("click"), QString::number(button)});
}

QRectF TestPicker::cssBox(const QRect &viewBox) const
{
    // The reverse of the scaling in centre(): at a zoom of 1.5 a box at x 150 and 60 wide becomes
    // one at 100 and 40 wide. The result is a QRectF because the division leaves fractions, which
    // rounding would turn into false mismatches at the edges.
    const double zoom = page()->zoomFactor();
    return QRectF(viewBox.x() / zoom, viewBox.y() / zoom, viewBox.width() / zoom,
                  viewBox.height() / zoom);
}

QRectF TestPicker::outlineBox()
{
    PickOverlay *overlay = browser()->pickOverlay();
    // Without an overlay the box is empty, and an empty box contains nothing, so the polling
    // checks simply go on waiting.
    return overlay ? cssBox(overlay->hoverBox()) : QRectF();
}

QRectF TestPicker::elementBox(const QString &element)
{
    const QVariantList box =
        evaluate(QStringLiteral("(function () { var r = (") + element +
                 QStringLiteral(").getBoundingClientRect(); return [r.left, r.top, r.width, "
                                "r.height]; })()"))
            .toList();
    // A failed script gives an empty box. Since contains() is false for it, a missing element
    // makes a comparison fail instead of passing by chance.
    if (box.size() != 4)
        return {};
    return QRectF(box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
}

bool TestPicker::usePick(QString *shownText)
{
    // The offer comes some time after the click or key that chose the element, so it is waited
    // for. Without an overlay there is nothing to wait on and the helper fails at once.
    PickOverlay *overlay = browser()->pickOverlay();
    if (!overlay || !QTest::qWaitFor([&] { return overlay->offering(); }, 5000))
        return false;
    // The text is read before the button is clicked, as the bar stops offering once the pick is
    // taken.
    if (shownText)
        *shownText = overlay->bar()->findChild<QLabel *>(QStringLiteral("lblPickText"))->text();
    auto *use = overlay->bar()->findChild<QPushButton *>(QStringLiteral("btnUsePick"));
    // A click made by program would work on a hidden button as well, so its visibility is checked:
    // the user must have been able to press it.
    if (!use || !use->isVisible())
        return false;
    // The pick's signal may follow later than this call, so the callers poll their spies
    // afterwards with a timeout.
    use->click();
    return true;
}

// The whole way of a pick: hover, click, offer, acceptance, the signal, and the editor filled from
// it. At each stage the page's markup or its click counters are checked to be as they were, and
// the last click shows that the page gets its clicks back.
void TestPicker::clickPicksTheBadgeUnseenByThePage()
{
    QVERIFY(loadInbox());
    const QString before = dom();
    // Two counters are kept, both read before the picking starts, so that a click that slips
    // through to the page shows in the difference.
    const int badgeClicks = f->sim.clicks();
    const int pageClicks = f->sim.pageClicks();
    QSignalSpy picked(browser(), &Browser::elementPicked);
    QSignalSpy ended(browser(), &Browser::pickingEnded);

    browser()->startPicking();
    QVERIFY(browser()->isPicking());
    const std::optional<QPoint> badge = centre(QStringLiteral("document.getElementById('unread')"));
    QVERIFY(badge);
    QVERIFY(moveTo(*badge));
    // The outline surrounds the badge.
    const QRectF badgeRect = elementBox(QStringLiteral("document.getElementById('unread')"));
    // The check that follows needs a real box. Containing it is not enough, since the outline of a
    // parent would contain the badge too; the width limit of 10 pixels more than the badge rules
    // such a larger box out.
    QVERIFY(!badgeRect.isEmpty());
    // The pointer came from beside the badge: the outline follows it there.
    QTRY_VERIFY_WITH_TIMEOUT(
        outlineBox().contains(badgeRect) && outlineBox().width() < badgeRect.width() + 10, 5000);
    // Drawn over the view: the page has nothing new to find.
    QCOMPARE(dom(), before);
    // Pictures are taken only if the variable names a directory. The short wait lets the outline
    // be painted first. The result of the import command is ignored, so a run without that tool
    // does not fail for it.
    if (const QByteArray shots = qgetenv("KW_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(300);
        QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
             QStringLiteral("%1x%2+0+0")
                 .arg(f->form.frameGeometry().width())
                 .arg(f->form.frameGeometry().height()),
             QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("picker-outline.png"))});
    }

    QVERIFY(click(*badge));
    // What was picked is shown first, outlined, and taken on the user's word.
    QString shown;
    QTRY_VERIFY_WITH_TIMEOUT(browser()->pickOverlay()->offering(), 5000);
    QVERIFY(cssBox(browser()->pickOverlay()->pickedBox()).contains(badgeRect));
    // The click has only made an offer. No signal may go out until the button in the bar is used.
    QCOMPARE(picked.count(), 0);
    if (const QByteArray shots = qgetenv("KW_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(300);
        QProcess::execute(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("-crop"),
             QStringLiteral("%1x%2+0+0")
                 .arg(f->form.frameGeometry().width())
                 .arg(f->form.frameGeometry().height()),
             QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("picker-confirm.png"))});
    }
    // Picking is still on while an offer stands; it ends when the pick is taken or the picking is
    // stopped.
    QVERIFY(browser()->isPicking());
    QVERIFY(usePick(&shown));
    QCOMPARE(shown, QStringLiteral("Picked: \"3\""));
    QTRY_COMPARE_WITH_TIMEOUT(picked.count(), 1, 5000);
    QVERIFY(!browser()->pickOverlay()->offering());
    // The first emission, then its first argument.
    const auto pick = picked.first().first().value<PickedElement>();
    QCOMPARE(pick.pageUrl, f->sim.inboxUrl().toString());
    QCOMPARE(pick.pageTitle, QStringLiteral("(3) Inbox"));
    QCOMPARE(pick.element, (PickedSelector{QStringLiteral("#unread"), 1, QStringLiteral("3")}));
    // The badge is the one element its selector matches, so the first of its kind is the badge
    // itself.
    QCOMPARE(pick.firstOfKind, pick.element);
    // Named as the page names it; its bell stays when the badge goes at zero.
    QCOMPARE(pick.label, QStringLiteral("Unread"));
    QCOMPARE(pick.anchor, QStringLiteral("#bell"));
    QCOMPARE(ended.count(), 1);
    QVERIFY(!browser()->isPicking());
    // The window hands the pick to the editor, which holds it alone, labelled
    // as the page does, as a number that rises and reads 0 when it is gone.
    ProfileEditor *editor = f->form.profileEditor();
    // The editor must be there by the time the pick has been seen, as its contents are read
    // directly below.
    QVERIFY(editor && editor->isVisible());
    const WatchProfile proposed = editor->profile();
    QCOMPARE(proposed.readings.size(), 1);
    const Reading &r = proposed.readings.first();
    QCOMPARE(r.kind, ReadingKind::Text);
    QCOMPARE(r.expression, QStringLiteral("#unread"));
    QCOMPARE(r.label, QStringLiteral("Unread"));
    QCOMPARE(r.alert, AlertRule::Up);
    QCOMPARE(r.absent, AbsentValue::Zero);
    QCOMPARE(proposed.anchor, QStringLiteral("#bell"));
    // The editor lies above the window and would take the click at the end of this test, so it
    // goes before that click and is not left to cleanup().
    closeDiscarding(editor);
    // Nothing of the picker is left, and the page's handlers heard nothing.
    QCOMPARE(dom(), before);
    // That nothing happens cannot be polled for. The half second gives a click on its way to the
    // simulator, or a second signal, the time to arrive before the counts are compared.
    QTest::qWait(500);
    QCOMPARE(f->sim.clicks(), badgeClicks);
    QCOMPARE(f->sim.pageClicks(), pageClicks);
    QCOMPARE(picked.count(), 1);
    QCOMPARE(ended.count(), 1);

    // The next click is the page's again.
    QVERIFY(click(*badge));
    // Besides showing that the page is usable again, this proves that the counter does react to a
    // click on the badge, without which its standing still above would mean nothing.
    QTRY_COMPARE_WITH_TIMEOUT(f->sim.clicks(), badgeClicks + 1, 5000);
    QCOMPARE(picked.count(), 1);
}

void TestPicker::coverLaidByThePageDoesNotStealThePick_data()
{
    QTest::addColumn<QString>("cover"); // the style of what the page lays over itself
    QTest::addColumn<QString>("coverText");
    QTest::addColumn<bool>("passedOver"); // the pick is the badge under it
    // The first three rows cover the page with something that cannot be seen, each in another way:
    // no background, a background made invisible by opacity, and text drawn in no colour. The
    // picker has to look through each of them.
    QTest::newRow("clear") << "background: transparent" << QString() << true;
    QTest::newRow("invisible") << "background: red; opacity: 0" << QString() << true;
    // The letters are large enough to lie over the badge, so a cover is not passed over merely
    // because it holds no text: what counts is whether anything of it shows.
    QTest::newRow("text of no colour") << "color: transparent; font-size: 300px"
                                       << "Sign in" << true;
    // A cover that shows, however faintly, is what the user points at: the
    // outline and the bar show it, not the badge.
    QTest::newRow("faint") << "background: rgba(255, 0, 0, 0.02)" << QString() << false;
}

void TestPicker::coverLaidByThePageDoesNotStealThePick()
{
    QFETCH(QString, cover);
    QFETCH(QString, coverText);
    QFETCH(bool, passedOver);
    // The page watches its own document for anything added, and lays a
    // cover over itself as soon as the pointer moves.
    const QString html =
        QStringLiteral(
            "<!DOCTYPE html><html><head><title>Hostile</title></head><body>"
            "<p>Unread: <span id=\"badge\" style=\"font-size: 40px\">7</span></p>"
            "<script>"
            "window.added = 0; window.coverClicks = 0;"
            "new MutationObserver(function (changes) { changes.forEach(function (c) {"
            "  c.addedNodes.forEach(function (n) { if (n.id !== 'cover') ++window.added; }); }); })"
            ".observe(document.documentElement, {childList: true, subtree: true});"
            "window.addEventListener('mousemove', function () {"
            "  if (document.getElementById('cover')) return;"
            "  var c = document.createElement('div'); c.id = 'cover'; c.textContent = %1;"
            "  c.setAttribute('style', 'position: fixed; left: 0; top: 0; right: 0; bottom: 0;"
            " z-index: 2147483647; ' + %2);"
            "  c.addEventListener('click', function () { ++window.coverClicks; });"
            "  document.body.appendChild(c); });"
            "</script></body></html>")
            .arg(literal(coverText), literal(cover));
    // The two strings went into the script through literal(), as quoted literals, and both in one
    // call of arg(), so a percent sign in one could not be taken for a place marker of the other.
    // The .invalid name is reserved and leads to no host; it only gives the document an address.
    QVERIFY(f->nextLoadEnds([&] {
        browser()->view()->setHtml(html, QUrl(QStringLiteral("https://hostile.invalid/")));
    }));
    QSignalSpy picked(browser(), &Browser::elementPicked);
    browser()->startPicking();
    const std::optional<QPoint> badge = centre(QStringLiteral("document.getElementById('badge')"));
    QVERIFY(badge);
    // This is the move that makes the page lay its cover. The badge's place was worked out before
    // it, and the cover, being fixed, does not shift it.
    QVERIFY(moveTo(*badge));
    // The checks on the outline must wait until the cover is there, or they would pass against the
    // bare badge. The !! turns the node into a plain true or false, which can be handed back as a
    // value.
    QTRY_VERIFY_WITH_TIMEOUT(
        evaluate(QStringLiteral("!!document.getElementById('cover')")).toBool(), 5000);
    const QString target = passedOver ? QStringLiteral("document.getElementById('badge')")
                                      : QStringLiteral("document.getElementById('cover')");
    // The cover is pinned to all four edges, so in the "faint" row the expected box is the whole
    // viewport; in the others it is the badge's small one.
    const QRectF expected = elementBox(target);
    QVERIFY(!expected.isEmpty());
    // What is outlined under the pointer is what the click picks.
    QTRY_VERIFY_WITH_TIMEOUT(
        outlineBox().contains(expected) && outlineBox().width() < expected.width() + 2, 5000);
    QVERIFY(click(*badge));
    QString shown;
    QTRY_VERIFY_WITH_TIMEOUT(browser()->pickOverlay()->offering(), 5000);
    QVERIFY(cssBox(browser()->pickOverlay()->pickedBox()).contains(expected));
    QVERIFY(usePick(&shown));
    QTRY_COMPARE_WITH_TIMEOUT(picked.count(), 1, 5000);
    const auto pick = picked.first().first().value<PickedElement>();
    // Which selector the picker chose does not matter here. It is run in the page, and the element
    // it finds must be the very one expected, not just one with the same text.
    QVERIFY2(evaluate(QStringLiteral("document.querySelector(") + literal(pick.element.selector) +
                      QStringLiteral(") === ") + target)
                 .toBool(),
             qPrintable(pick.element.selector));
    // The cover of the "faint" row has no text, so the bar says so instead of quoting a value.
    QCOMPARE(shown, passedOver ? QStringLiteral("Picked: \"7\"")
                               : QStringLiteral("Picked: an element without text"));
    // The page found nothing of the picker, and its cover heard no click.
    QCOMPARE(evaluate(QStringLiteral("window.added")).toInt(), 0);
    // This holds in every row, the one where the cover itself is picked included: the picking
    // click is not passed on to the page.
    QCOMPARE(evaluate(QStringLiteral("window.coverClicks")).toInt(), 0);
}

void TestPicker::escapeEndsPickingWithNothingChanged()
{
    QVERIFY(loadInbox());
    const QString before = dom();
    const int badgeClicks = f->sim.clicks();
    QSignalSpy picked(browser(), &Browser::elementPicked);
    QSignalSpy ended(browser(), &Browser::pickingEnded);

    browser()->startPicking();
    const std::optional<QPoint> badge = centre(QStringLiteral("document.getElementById('unread')"));
    QVERIFY(badge);
    QVERIFY(moveTo(*badge));
    // Escape is pressed only once an outline is drawn, so that it meets a picking in full course
    // and not one still starting.
    QTRY_VERIFY_WITH_TIMEOUT(!outlineBox().isEmpty(), 5000);
    QWidget *view = browser()->view();
    // The web view hands the keyboard to an inner widget, its focus proxy, and a key sent to the
    // view itself may not reach the place where keys are handled. The view is used only when it
    // has no proxy.
    QTest::keyClick(view->focusProxy() ? view->focusProxy() : view, Qt::Key_Escape);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
    QVERIFY(!browser()->isPicking());
    QCOMPARE(dom(), before);
    QTest::qWait(500);
    QCOMPARE(picked.count(), 0);
    QCOMPARE(ended.count(), 1);

    QVERIFY(click(*badge));
    QTRY_COMPARE_WITH_TIMEOUT(f->sim.clicks(), badgeClicks + 1, 5000);
    QCOMPARE(picked.count(), 0);
}

void TestPicker::picksEndWithoutAClick_data()
{
    QTest::addColumn<bool>("byLoad");
    QTest::newRow("stopped") << false;
    QTest::newRow("a new load") << true;
}

void TestPicker::picksEndWithoutAClick()
{
    // Both rows share the same start, an outlined badge with no click made. What differs is
    // whether the program stops the picking or a new page takes the old one's place.
    QFETCH(bool, byLoad);
    QVERIFY(loadInbox());
    const QString before = dom();
    QSignalSpy picked(browser(), &Browser::elementPicked);
    QSignalSpy ended(browser(), &Browser::pickingEnded);
    browser()->startPicking();
    const std::optional<QPoint> badge = centre(QStringLiteral("document.getElementById('unread')"));
    QVERIFY(badge);
    QVERIFY(moveTo(*badge));
    QTRY_VERIFY_WITH_TIMEOUT(!outlineBox().isEmpty(), 5000);
    if (byLoad)
        QVERIFY(loadInbox());
    else
        browser()->stopPicking();
    // Compared without polling: the signal must have gone out by the time stopPicking() returns,
    // or by the time the new load has ended.
    QCOMPARE(ended.count(), 1);
    QVERIFY(!browser()->isPicking());
    // After a new load this is another document, but loadInbox() set the same unread count again,
    // so its markup is expected to be the same. It is polled in case the page takes a moment to
    // settle.
    QTRY_COMPARE_WITH_TIMEOUT(dom(), before, 5000);
    // A click now is the page's; nothing is picked.
    const int badgeClicks = f->sim.clicks();
    QVERIFY(click(*badge));
    QTRY_COMPARE_WITH_TIMEOUT(f->sim.clicks(), badgeClicks + 1, 5000);
    QCOMPARE(picked.count(), 0);
    QCOMPARE(ended.count(), 1);
}

void TestPicker::pageScriptsCannotSeeOrSteerThePicker()
{
    QVERIFY(loadInbox());
    QSignalSpy picked(browser(), &Browser::elementPicked);
    QSignalSpy ended(browser(), &Browser::pickingEnded);
    browser()->startPicking();
    QTRY_VERIFY_WITH_TIMEOUT(
        evaluate(QStringLiteral("window.__kwPicker !== undefined"), PickerWorld).toBool(), 5000);
    // The picker's object was first waited for in its own world. Without that, its absence here
    // could just mean that it had not been installed yet.
    QCOMPARE(evaluate(QStringLiteral("typeof window.__kwPicker")).toString(),
             QStringLiteral("undefined"));
    // Events a script makes are the page's own: they reach its handlers, and
    // neither choose nor cancel anything.
    const int badgeClicks = f->sim.clicks();
    // Events made by a script are marked as not trusted by the browser, unlike those of a real
    // pointer or keyboard. The final "true" gives the script a simple value to return.
    evaluate(QStringLiteral(
        "document.getElementById('unread').click();"
        " document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));"
        " true"));
    // The scripted click is not swallowed as a real one would be during picking: the page's
    // counter rises by one.
    QTRY_COMPARE_WITH_TIMEOUT(f->sim.clicks(), badgeClicks + 1, 5000);
    QTest::qWait(500);
    QVERIFY(browser()->isPicking());
    QCOMPARE(picked.count(), 0);
    QCOMPARE(ended.count(), 0);
    // The picking is still on here, as the test demands, so it must be stopped by hand or it would
    // run on into the next test.
    browser()->stopPicking();
}

void TestPicker::contextMenuWatchesACellAndItsKind()
{
    QVERIFY(loadInbox());
    QSignalSpy requested(browser(), &Browser::watchElementRequested);
    QSignalSpy pageRequested(browser(), &Browser::watchPageRequested);
    // The menu opens from the event loop some time after the right-click, so the active popup is
    // polled for and kept in the same expression. The action is looked up by its object name and
    // not by its text. Null means no menu within five seconds or no such action in it.
    const auto menuAction = [&](const char *name) -> QAction * {
        QMenu *menu = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); },
                5000))
            return nullptr;
        return menu->findChild<QAction *>(QString::fromLatin1(name));
    };

    // The subject of the second unread mail.
    const std::optional<QPoint> cell =
        centre(QStringLiteral("document.querySelectorAll('tr.unread')[1].cells[1]"));
    // The point stays valid for the second right-click further down, as the page is not reloaded
    // in between.
    QVERIFY(cell);
    QVERIFY(click(*cell, 3));
    QAction *watch = menuAction("actWatchElement");
    QVERIFY(watch);
    QCOMPARE(watch->text(), QStringLiteral("Watch this element..."));
    // Triggering an action by program does not close the menu it belongs to, so the popup is
    // closed separately; an open one would take the pointer events that follow.
    watch->trigger();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    QString shown;
    QVERIFY(usePick(&shown));
    QCOMPARE(shown, QStringLiteral("Picked: \"Relay 70 is fixed\""));
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 5000);
    const auto pick = requested.first().first().value<PickedElement>();
    QCOMPARE(pick.element.count, 1);
    QCOMPARE(pick.element.value, QStringLiteral("Relay 70 is fixed"));
    // The selector must lead back to this very cell, the second one in the second unread row.
    QVERIFY(evaluate(QStringLiteral("document.querySelector(") + literal(pick.element.selector) +
                     QStringLiteral(") === document.querySelectorAll('tr.unread')[1].cells[1]"))
                .toBool());
    // Its kind: the same cell of every row, read or not, the newest one's
    // value; how many: the same cell of every unread row, as it is unread.
    QCOMPARE(pick.firstOfKind.count, 5);
    QCOMPARE(pick.firstOfKind.value, QStringLiteral("Notes on the engine, second draft"));
    // The inbox has five rows, three of them unread as loadInbox() set it. So the kind counts 5,
    // while "how many" counts the 3 that share the picked cell's unread state.
    QCOMPARE(pick.howMany().count, 3);
    // Tells whether a selector finds exactly the second cell of each given row. Both lists come in
    // document order, so with equal lengths the i-th match can be compared with the i-th row; a
    // missing, extra or wrong cell makes it false.
    const auto cellsOf = [&](const QString &rows, const QString &selector) {
        return evaluate(QStringLiteral("(function (found) { var rows = "
                                       "document.querySelectorAll(") +
                        literal(rows) +
                        QStringLiteral(");"
                                       " return found.length === rows.length && "
                                       "Array.prototype.every.call(found, function (cell, i) {"
                                       " return cell === rows[i].cells[1]; }); })("
                                       "document.querySelectorAll(") +
                        literal(selector) + QStringLiteral("))"))
            .toBool();
    };
    QVERIFY2(cellsOf(QStringLiteral("tr.unread, tr.read"), pick.firstOfKind.selector),
             qPrintable(pick.firstOfKind.selector));
    QVERIFY2(cellsOf(QStringLiteral("tr.unread"), pick.howMany().selector),
             qPrintable(pick.howMany().selector));
    // Watching an element must not also ask to watch the page. The second half checks the reverse:
    // the page's action adds nothing to the element requests.
    QCOMPARE(pageRequested.count(), 0);
    // The editor it opened goes, so that the next right-click is the page's.
    QTRY_VERIFY(f->form.profileEditor());
    closeDiscarding(f->form.profileEditor());

    QVERIFY(click(*cell, 3));
    QAction *watchPage = menuAction("actWatchPage");
    QVERIFY(watchPage);
    watchPage->trigger();
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
    QCOMPARE(pageRequested.count(), 1);
    QCOMPARE(requested.count(), 1);
}

void TestPicker::keyboardMenuWatchesTheFocusedElement()
{
    // Without a pointer: the badge has the focus, Shift+F10 opens the menu
    // at it, and its "Watch this element..." takes the badge.
    QVERIFY(loadInbox());
    QSignalSpy requested(browser(), &Browser::watchElementRequested);
    // xdotool sends its key to whichever window holds the keyboard focus, so the window has to be
    // active, and the browser focused within it, before Shift+F10 is pressed.
    f->form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f->form));
    browser()->setFocus();
    // A span takes no focus by itself; a tabIndex of 0 makes it focusable. This changes the page's
    // markup, so the document is not compared in this test, and the next one loads the inbox
    // afresh.
    QVERIFY(evaluate(QStringLiteral("var badge = document.getElementById('unread');"
                                    " badge.tabIndex = 0; badge.focus();"
                                    " document.activeElement === badge"))
                .toBool());
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("shift+F10")}));
    QMenu *menu = nullptr;
    QVERIFY(QTest::qWaitFor(
        [&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())); }, 5000));
    QAction *watch = menu->findChild<QAction *>(QStringLiteral("actWatchElement"));
    QVERIFY(watch);
    watch->trigger();
    // The menu is still open after trigger(), and it would hold the keyboard that the bar needs
    // next.
    menu->close();
    // The bar offers what the keyboard chose; Enter takes it.
    PickOverlay *overlay = browser()->pickOverlay();
    QVERIFY(overlay && QTest::qWaitFor([&] { return overlay->offering(); }, 5000));
    QTest::keyClick(overlay->bar(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 1, 5000);
    QCOMPARE(requested.first().first().value<PickedElement>().element.selector,
             QStringLiteral("#unread"));
    QTRY_VERIFY(f->form.profileEditor());
    closeDiscarding(f->form.profileEditor());
}

void TestPicker::tabPicksAnElementThatTakesNoFocus()
{
    // The badge is a bare span: Tab never reaches it in the page. While
    // picking, Tab and Shift+Tab walk the elements that hold text, in
    // reading order ("Kwill", "Inbox", the badge), the bar telling each.
    QVERIFY(loadInbox());
    const QString before = dom();
    const int badgeClicks = f->sim.clicks();
    QSignalSpy picked(browser(), &Browser::elementPicked);
    f->form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f->form));
    browser()->startPicking();
    PickOverlay *overlay = browser()->pickOverlay();
    QWidget *view = browser()->view();
    // The widget that takes the view's keys when nothing inside the view has the focus.
    QWidget *keys = view->focusProxy() ? view->focusProxy() : view;
    auto *shown = overlay->bar()->findChild<QLabel *>(QStringLiteral("lblPickText"));
    // What a screen reader reads of the bar, wherever the focus is.
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(overlay->bar());
    QVERIFY(bar);
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers, const QString &expected) {
        // Wherever the focus is in the view: the page, or the bar's button.
        QWidget *focus = QApplication::focusWidget();
        // The focus may pass from the page to the bar's button between two presses, so it is
        // looked up for each key. A focused widget outside the view is ignored, as a key sent
        // there would not reach the picker.
        QTest::keyClick(focus && view->isAncestorOf(focus) ? focus : keys, key, modifiers);
        return QTest::qWaitFor(
            [&] {
                // The label and the accessible description must agree. The line break after the
                // expected text makes it the whole first line of the description, so "Picked:
                // \"3\"" is not matched by a longer line that merely begins alike.
                return overlay->offering() && shown->text() == expected &&
                       bar->text(QAccessible::Description).startsWith(expected + u'\n');
            },
            5000);
    };
    // Three steps forward, one back and one forward again, so both directions are covered and the
    // walk ends on the badge. The chain stops at the first step that fails, which leaves that
    // step's text in the bar for the message below.
    const bool walked =
        press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("Picked: \"Kwill\"")) &&
        press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("Picked: \"Inbox\"")) &&
        press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("Picked: \"3\"")) &&
        press(Qt::Key_Tab, Qt::ShiftModifier, QStringLiteral("Picked: \"Inbox\"")) &&
        press(Qt::Key_Tab, Qt::NoModifier, QStringLiteral("Picked: \"3\""));
    QVERIFY2(walked, qPrintable(shown->text() + u'|' + bar->text(QAccessible::Description)));
    // The outline is on the badge.
    const QRectF badgeRect = elementBox(QStringLiteral("document.getElementById('unread')"));
    QTRY_VERIFY_WITH_TIMEOUT(cssBox(overlay->pickedBox()).contains(badgeRect), 5000);
    // Walking makes offers only; nothing is taken until Return is pressed.
    QCOMPARE(picked.count(), 0);

    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && view->isAncestorOf(focus) ? focus : keys, Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(picked.count(), 1, 5000);
    // The result equals that of a click on the badge, so the way an element is chosen has no
    // influence on the pick.
    QCOMPARE(picked.first().first().value<PickedElement>().element,
             (PickedSelector{QStringLiteral("#unread"), 1, QStringLiteral("3")}));
    QVERIFY(!browser()->isPicking());
    // Nothing of it reached the page.
    QCOMPARE(dom(), before);
    QCOMPARE(f->sim.clicks(), badgeClicks);
}

void TestPicker::strictContentPolicyDoesNotStopThePicker()
{
    // No script, no style of the page's own may run; the picker's world and
    // the outline's style (set through the object model) are not the page's.
    QVERIFY(f->nextLoadEnds([&] {
        browser()->view()->setHtml(
            QStringLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Security-Policy\""
                           " content=\"default-src 'none'; script-src 'none'; style-src 'none'\">"
                           "<title>Strict</title></head><body><h1 id=\"state\">Shipped</h1>"
                           "<script>document.title = 'ran';</script></body></html>"),
            QUrl(QStringLiteral("https://strict.invalid/")));
    }));
    // The page's script would have changed the title to "ran". The unchanged title shows that the
    // policy is in force, without which the rest of this test would prove nothing.
    QCOMPARE(page()->title(), QStringLiteral("Strict")); // the policy holds
    QSignalSpy picked(browser(), &Browser::elementPicked);
    browser()->startPicking();
    const std::optional<QPoint> state = centre(QStringLiteral("document.getElementById('state')"));
    QVERIFY(state);
    QVERIFY(moveTo(*state));
    QTRY_VERIFY_WITH_TIMEOUT(!outlineBox().isEmpty(), 5000);
    QVERIFY(click(*state));
    // The text of the bar is not needed here, so none is asked for; the value is checked in the
    // pick itself.
    QVERIFY(usePick());
    QTRY_COMPARE_WITH_TIMEOUT(picked.count(), 1, 5000);
    QCOMPARE(picked.first().first().value<PickedElement>().element,
             (PickedSelector{QStringLiteral("#state"), 1, QStringLiteral("Shipped")}));
}

void TestPicker::selectors_data()
{
    // The value of the data-target attribute in the fixture, or a selector if it begins with "#",
    // for an element that has no such attribute.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("kindSelector");
    QTest::addColumn<int>("kindCount");
    QTest::addColumn<QString>("kindValue");
    // "How many", where it is not the first of its kind; and the anchor,
    // where it is checked.
    QTest::addColumn<QString>("countSelector");
    // An empty selector with a count of 0 means that "how many" equals the first of its kind. An
    // empty anchor means that the anchor is not checked, not that there should be none.
    QTest::addColumn<int>("countCount");
    QTest::addColumn<QString>("anchor");

    QTest::newRow("id") << "#total"
                        << "#total"
                        << "42"
                        << "#total" << 1 << "42" << QString() << 0 << QString();
    QTest::newRow("name attribute")
        << "name"
        << "output[name=\"sum\"]"
        << "7"
        << "output[name=\"sum\"]" << 1 << "7" << QString() << 0 << QString();
    // Of the four classes css-1x2y3z, Badge_count__3xK9a, kQqbYe and count, just the last is used,
    // as the others look made by a tool.
    QTest::newRow("generated classes skipped")
        << "classes"
        << "span.count"
        << "5"
        << "span.count" << 1 << "5" << QString() << 0 << QString();
    // The target has neither id nor class, so the path starts at its parent; there the id is
    // passed over and the class total-box is used.
    QTest::newRow("generated id skipped")
        << "generated-id"
        << "div.total-box > b"
        << "9"
        << "div.total-box > b" << 1 << "9" << QString() << 0 << QString();
    // The element's own selector needs its position to match B alone. Without the position it
    // names the kind: three items, of which the first is A.
    QTest::newRow("repeated siblings") << "item"
                                       << "li.item:nth-of-type(2)"
                                       << "B"
                                       << "li.item" << 3 << "A" << QString() << 0 << QString();
    // The position belongs to the row and not to the cell, since price is already the one such
    // cell in each row. Without the row, td.price matches 3 cells, the first of which reads 1.
    QTest::newRow("cell of a repeated row")
        << "cell"
        << "tr.row:nth-of-type(2) > td.price"
        << "2"
        << "td.price" << 3 << "1" << QString() << 0 << QString();
    // The dot has to be escaped, since #order.status would mean an element with the id order and
    // the class status. The value loses the spaces at its ends, and the line break with its indent
    // becomes a single space.
    QTest::newRow("escaped id, spaces collapsed")
        << "escaped"
        << "#order\\.status"
        << "Shipped today"
        << "#order\\.status" << 1 << "Shipped today" << QString() << 0 << QString();
    QTest::newRow("test id over a generated class")
        << "testid"
        << "span[data-testid=\"unread-count\"]"
        << "4"
        << "span[data-testid=\"unread-count\"]" << 1 << "4" << QString() << 0 << QString();
    // Its rows' "unread" comes and goes: the newest of every message, and
    // how many unread ones.
    QTest::newRow("row ids of a mail list skipped")
        << "mail"
        << "tr.message:nth-of-type(2) > td.subject > span.subject > a > span"
        << "Minutes"
        << "span.subject > a > span" << 3 << "Lunch?"
        << "tr.message.unread > td.subject > span.subject > a > span" << 2 << QString();
    // The id msg-95 carries a number that belongs to one message, so the class of the list item is
    // used in its place.
    QTest::newRow("numbered id skipped")
        << "numbered"
        << "li.mail > b"
        << "Hi"
        << "li.mail > b" << 1 << "Hi" << QString() << 0 << QString();
    // The label "3 new" contains the value that is watched. A selector built on it would stop
    // matching as soon as the number changed.
    QTest::newRow("label holding the value skipped")
        << "label"
        << "button.bell"
        << "3"
        << "button.bell" << 1 << "3" << QString() << 0 << QString();
    // The feed reader: the newest row stays the newest when it is read or
    // another is selected; "how many" counts the unread rows.
    QTest::newRow("feed row's title, newest, selected")
        << "feed-newest"
        << "div.cdm:nth-of-type(1) > div.header > span.titleWrap > a.title"
        << "Third news"
        << "a.title" << 3 << "Third news"
        << "div.cdm.Unread > div.header > span.titleWrap > a.title" << 2 << "#headlines-frame";
    // The value shows how text is joined: blocks are parted by a space, while neighbouring inline
    // elements run together, as in "Second news2 min". The kind needs the prefix #headlines-frame
    // because the frame is itself a div with the class cdm: div.cdm alone would match 4 elements,
    // not 3.
    QTest::newRow("feed row itself")
        << "feed-row"
        << "div.cdm:nth-of-type(2)"
        << "star Second news2 min label_outlineno tags"
        << "#headlines-frame > div.cdm" << 3 << "star Third news1 min label_outlineno tags"
        << "div.cdm.Unread" << 2 << "#headlines-frame";
    // Picked where it is read: every row is of its kind.
    QTest::newRow("feed row's title, read")
        << "feed-read"
        << "div.cdm:nth-of-type(3) > div.header > span.titleWrap > a.title"
        << "Welcome"
        << "a.title" << 3 << "Third news" << QString() << 0 << "#headlines-frame";
    // The ids ATSTR-3, ATSTR-2 and ATSTR-1 differ by article, so the path goes through the footer.
    // It finds 3 spans in all, and 2 below the rows that are still unread.
    QTest::newRow("feed row's per-article id skipped")
        << "feed-tags"
        << "div.cdm:nth-of-type(1) > div.content > div.footer > span"
        << "no tags"
        << "div.footer > span" << 3 << "no tags"
        << "div.cdm.Unread > div.content > div.footer > span" << 2 << "#headlines-frame";
    // With one article both counts are 1, yet the selectors differ: the second is tied to the
    // row's Unread and falls to 0 once it is read. The anchor is the list, which stays when the
    // row goes.
    QTest::newRow("lone feed row") << "lone-row"
                                   << "span.title"
                                   << "Only news"
                                   << "span.title" << 1 << "Only news"
                                   << "div.hl.Unread > span.title" << 1 << "div.headlines";
    // Its "unread" names which of the feed's counters it is, and its row's
    // "Unread" goes with it at zero; "Selected" comes and goes.
    QTest::newRow("feed's badge in a selected row")
        << "feed-badge"
        << "div[role=\"presentation\"].dijitTreeNode:nth-of-type(2) > "
           "div[role=\"presentation\"].dijitTreeRow.Unread > span.counterNode.unread"
        << "2"
        << "span.counterNode.unread" << 2 << "2" << QString() << 0
        << "div[role=\"tree\"].dijitTreeNodeContainer";
}

void TestPicker::selectors()
{
    QFETCH(QString, target);
    QFETCH(QString, selector);
    QFETCH(QString, value);
    QFETCH(QString, kindSelector);
    QFETCH(int, kindCount);
    QFETCH(QString, kindValue);
    QFETCH(QString, countSelector);
    QFETCH(int, countCount);
    QFETCH(QString, anchor);

    // The rows share one loaded page, told by its address, so the fixture is loaded for the first
    // row and reused by the others. A row run alone loads it as well.
    if (browser()->url() != QStringLiteral("https://fixture.invalid/")) {
        QVERIFY(f->nextLoadEnds([&] {
            browser()->view()->setHtml(QString::fromUtf8(SelectorFixture),
                                       QUrl(QStringLiteral("https://fixture.invalid/")));
        }));
    }
    const QString found =
        target.startsWith(u'#') ? target : QStringLiteral("[data-target=\"%1\"]").arg(target);
    // With the picker's source first, as the program's own first call of
    // a picking has it.
    const QVariant description =
        evaluate(PickerCall(QStringLiteral("describeFirst"), {found}, true), PickerWorld);
    // The address and title are left empty, as this test looks only at what was found in the page;
    // descriptions() covers their passing through. If parsing fails, the message shows the raw
    // answer.
    const std::optional<PickedElement> pick = ParsePick(description, {}, {});
    QVERIFY2(pick, qPrintable(QJsonDocument::fromVariant(description).toJson()));
    // The count is fixed at 1 for each row: a selector proposed for the element itself must match
    // nothing else in the fixture, which holds the other cases as well.
    QCOMPARE(pick->element, (PickedSelector{selector, 1, value}));
    QCOMPARE(pick->firstOfKind, (PickedSelector{kindSelector, kindCount, kindValue}));
    // Where no selector of its own is expected for "how many", the whole of it, count and value
    // included, must be that of the first of its kind.
    if (countSelector.isEmpty()) {
        QCOMPARE(pick->howMany(), pick->firstOfKind);
    } else {
        QCOMPARE(pick->howMany().selector, countSelector);
        QCOMPARE(pick->howMany().count, countCount);
    }
    if (!anchor.isEmpty())
        QCOMPARE(pick->anchor, anchor);
}

void TestPicker::descriptions_data()
{
    QTest::addColumn<QVariant>("description");
    QTest::addColumn<bool>("accepted");
    const QVariantMap good{{"selector", "#unread"}, {"count", 1}, {"value", "3"}};
    // Spoils or replaces one entry of the element and leaves firstOfKind whole, so a refusal can
    // come from that entry alone.
    const auto with = [&](const char *key, const QVariant &value) {
        QVariantMap entry = good;
        entry[QString::fromLatin1(key)] = value;
        return QVariantMap{{"element", entry}, {"firstOfKind", good}};
    };
    QTest::newRow("whole") << QVariant(QVariantMap{{"element", good}, {"firstOfKind", good}})
                           << true;
    // Numbers of a script may arrive as doubles, so 3.0 has to pass for a count. The row with 1.5
    // shows that it is the whole value that matters and not the type.
    QTest::newRow("a count as a double") << QVariant(with("count", 3.0)) << true;
    QTest::newRow("no map") << QVariant(QStringLiteral("#unread")) << false;
    // An invalid QVariant is also what evaluate() gives when no answer comes, so it must be
    // refused and not read as an empty pick.
    QTest::newRow("null") << QVariant() << false;
    QTest::newRow("no first of its kind") << QVariant(QVariantMap{{"element", good}}) << false;
    QTest::newRow("a count as text") << QVariant(with("count", "1")) << false;
    QTest::newRow("a negative count") << QVariant(with("count", -1)) << false;
    QTest::newRow("a fractional count") << QVariant(with("count", 1.5)) << false;
    QTest::newRow("an empty selector") << QVariant(with("selector", "")) << false;
    QTest::newRow("no value") << QVariant(with("value", QVariant())) << false;
    // The outer "count" entry may be left out, as the row "whole" shows, but if it is there it
    // must be well formed: plain text in its place spoils the whole description.
    QTest::newRow("a malformed count")
        << QVariant(QVariantMap{{"element", good}, {"firstOfKind", good}, {"count", "#unread"}})
        << false;
}

void TestPicker::descriptions()
{
    QFETCH(QVariant, description);
    QFETCH(bool, accepted);
    const std::optional<PickedElement> pick =
        ParsePick(description, QStringLiteral("https://a/"), QStringLiteral("A"));
    QCOMPARE(pick.has_value(), accepted);
    // A refused description has no contents to look at. For an accepted one the address must be
    // the one passed in, and firstOfKind must come through unchanged, also in the row where the
    // element's own count was replaced.
    if (pick) {
        QCOMPARE(pick->pageUrl, QStringLiteral("https://a/"));
        QCOMPARE(pick->firstOfKind,
                 (PickedSelector{QStringLiteral("#unread"), 1, QStringLiteral("3")}));
    }
}

KW_BROWSER_TEST_MAIN(TestPicker)

#include "tst_picker.moc"
