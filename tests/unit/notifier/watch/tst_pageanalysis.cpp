/*
 * Checks AnalysePage, which takes a page's HTML with the last known time and count and returns
 * what it found, which alert to raise and the values to remember. Small builders put together
 * pages around the exact markup the search relies on, and the rows vary one detail at a time. The
 * rows pin down an order: the stream marker decides whether anything is read, then the time is
 * compared, and the count is looked at when the time raised no alert. No state is kept between
 * calls, so a caller has to pass the returned values into the next one, as the last test does.
 */
#include "notifier/watch/pageanalysis.h"

#include <QTest>

using namespace kwillwatch;

// Lets the enum travel through QTest's columns and QFETCH, which store values by meta-type. It has
// to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(kwillwatch::PageAnalysis::Alert)

namespace {

// The markup right after the time belongs to what is searched for. The near-miss rows edit this
// text with replace(), so a change to the closing tags or the &nbsp; parts here would turn those
// edits into no-ops and the rows would test an intact page.
QString TimeBlock(const QString &time)
{
    return "<div class=\"post\"><span class=\"t\"><a href=\"./posts/1\">" + time +
           "</a></span> &nbsp;-&nbsp; <span>Public</span></div>";
}

// The count is recognised by the two closing span tags that follow it directly.
QString CountBlock(const QString &count)
{
    return "<a href=\"./notifications\"><span class=\"n\"><span>" + count + "</span></span></a>";
}

// The word counts as a marker when the closing span and div follow it at once. TimeBlock ends in
// the same two tags, but after the word Public.
QString MarkerBlock(const QString &marker)
{
    return "<div class=\"nav\"><span>" + marker + "</span></div>";
}

// A stream page as the browser serializes it; an empty part is left out.
QString Page(const QString &time, const QString &count, const QString &marker = "Stream")
{
    // The title holds the word Stream on every page built here, including those expected not to be
    // stream pages, so the word alone must not be enough.
    QString page = "<html><head><title>Stream</title></head><body>";
    if (!count.isEmpty())
        page += CountBlock(count);
    if (!marker.isEmpty())
        page += MarkerBlock(marker);
    if (!time.isEmpty())
        page += TimeBlock(time);
    return page + "</body></html>";
}

// A null QString stands for a value that was not found or not looked at.
QString Text(const std::optional<QString> &value)
{
    return value ? (value->isNull() ? QString("") : *value) : QString();
}

} // namespace

class TestPageAnalysis : public QObject
{
    Q_OBJECT
private slots:
    void analysis_data();
    void analysis();
    void markerAtAnyPlaceAndCase_data();
    void markerAtAnyPlaceAndCase();
    void matchAtEndOfLargeHostilePage_data();
    void matchAtEndOfLargeHostilePage();
    void repeatedAnalysisRaisesOnce();
};

// The first three columns are the input, the others the expected result. The last two are what the
// caller would remember; they repeat the input wherever a value was not found or not looked at.
void TestPageAnalysis::analysis_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("lastTime");
    QTest::addColumn<QString>("lastNotif");
    QTest::addColumn<bool>("isStream");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("count");
    QTest::addColumn<PageAnalysis::Alert>("alert");
    QTest::addColumn<QString>("newLastTime");
    QTest::addColumn<QString>("newLastNotif");
    const QString none;
    const auto None = PageAnalysis::None, Post = PageAnalysis::PostChanged,
               Notif = PageAnalysis::NotificationChanged;

    // An empty last value means that nothing is known yet, so there is nothing to compare with:
    // both values are stored without an alert.
    QTest::newRow("first analysis stores both silently") << Page("12:34", "3") << ""
                                                         << "" << true << "12:34"
                                                         << "3" << None << "12:34"
                                                         << "3";
    QTest::newRow("unchanged page raises nothing") << Page("12:34", "3") << "12:34"
                                                   << "3" << true << "12:34"
                                                   << "3" << None << "12:34"
                                                   << "3";
    QTest::newRow("new post time alerts, count not looked at")
        << Page("12:35", "3") << "12:34"
        << "3" << true << "12:35" << none << Post << "12:35"
        << "3";
    // The changed count is not lost. Because "3" is kept instead of "4", the next analysis of the
    // same page finds the time equal and then reports the count.
    QTest::newRow("time and count changed: only the time, count kept")
        << Page("12:35", "4") << "12:34"
        << "3" << true << "12:35" << none << Post << "12:35"
        << "3";
    // Storing a first time is no alert, so it does not keep the count from being compared: "3"
    // against "4" alerts in the same call.
    QTest::newRow("first time stored silently, then the count alerts") << Page("12:35", "4") << ""
                                                                       << "3" << true << "12:35"
                                                                       << "4" << Notif << "12:35"
                                                                       << "4";
    // A drop to zero is silent but has to be stored. If "3" were kept, a later return to 3 would
    // look unchanged and raise nothing.
    QTest::newRow("count 3 to 0 raises nothing but is stored") << Page("12:34", "0") << "12:34"
                                                               << "3" << true << "12:34"
                                                               << "0" << None << "12:34"
                                                               << "0";
    QTest::newRow("count 0 to 1 alerts") << Page("12:34", "1") << "12:34"
                                         << "0" << true << "12:34"
                                         << "1" << Notif << "12:34"
                                         << "1";
    QTest::newRow("count 2 to 5 alerts") << Page("12:34", "5") << "12:34"
                                         << "2" << true << "12:34"
                                         << "5" << Notif << "12:34"
                                         << "5";
    QTest::newRow("count 5 to 5 nothing") << Page("12:34", "5") << "12:34"
                                          << "5" << true << "12:34"
                                          << "5" << None << "12:34"
                                          << "5";
    // Counts are compared as text, so "05" differs from "5" and alerts although the number is the
    // same.
    QTest::newRow("leading zero is another count") << Page("12:34", "05") << "12:34"
                                                   << "5" << true << "12:34"
                                                   << "05" << Notif << "12:34"
                                                   << "05";
    QTest::newRow("first count stored silently, even 0") << Page("12:34", "0") << "12:34"
                                                         << "" << true << "12:34"
                                                         << "0" << None << "12:34"
                                                         << "0";
    QTest::newRow("lower-case marker counts") << Page("12:35", "3", "stream") << "12:34"
                                              << "3" << true << "12:35" << none << Post << "12:35"
                                              << "3";
    // For the marker both the word and its tags may be in either case, unlike the markup around
    // time and count.
    QTest::newRow("upper-case Flux marker counts")
        << CountBlock("4") + "<DIV><SPAN>FLUX</SPAN></DIV>" + TimeBlock("12:34") << "12:34"
        << "3" << true << "12:34"
        << "4" << Notif << "12:34"
        << "4";
    QTest::newRow("Flux marker") << Page("12:34", "3", "Flux") << ""
                                 << "" << true << "12:34"
                                 << "3" << None << "12:34"
                                 << "3";
    // There is no check of what stands before the word; what follows it decides. That is why
    // "MyStream" passes here and "Streams" fails further down, where the extra letter separates
    // the word from its closing tags.
    QTest::newRow("marker inside a longer word still found") << Page("12:34", "3", "MyStream") << ""
                                                             << "" << true << "12:34"
                                                             << "3" << None << "12:34"
                                                             << "3";
    QTest::newRow("marker placed after the values")
        << TimeBlock("12:35") + CountBlock("3") + MarkerBlock("Stream") << "12:34"
        << "3" << true << "12:35" << none << Post << "12:35"
        << "3";
    // Time and count both differ from the last values, yet without a marker neither is reported or
    // stored. A page of another kind therefore cannot disturb what is remembered.
    QTest::newRow("no marker: nothing stored, nothing raised")
        << Page("12:35", "4", "") << "12:34"
        << "3" << false << none << none << None << "12:34"
        << "3";
    QTest::newRow("marker word without its markup is no marker")
        << Page("12:35", "4", "Streams") << "12:34"
        << "3" << false << none << none << None << "12:34"
        << "3";
    // A missing time leaves the stored 12:34 as it is and does not end the analysis, so the count
    // 3 to 4 still alerts.
    QTest::newRow("no time on the page: count still read")
        << Page("", "4") << "12:34"
        << "3" << true << none << "4" << Notif << "12:34"
        << "4";
    QTest::newRow("no values on the page: nothing stored")
        << Page("", "") << "12:34"
        << "3" << true << none << none << None << "12:34"
        << "3";
    // The first time, 09:15, is compared with 09:14 and alerts; 23:59 further down plays no part.
    QTest::newRow("several matches: the first one counts")
        << CountBlock("7") + MarkerBlock("Stream") + TimeBlock("09:15") + TimeBlock("23:59") +
               CountBlock("8")
        << "09:14"
        << "7" << true << "09:15" << none << Post << "09:15"
        << "7";
    QTest::newRow("first count counts when the time is unchanged")
        << CountBlock("7") + MarkerBlock("Stream") + TimeBlock("09:15") + CountBlock("8") << "09:15"
        << "6" << true << "09:15"
        << "7" << Notif << "09:15"
        << "7";
    // Nothing is required before the two hour digits, so from "123:45" the match starts at the
    // second digit and gives 23:45.
    QTest::newRow("three-digit hour matches its last two digits") << Page("123:45", "3") << ""
                                                                  << "" << true << "23:45"
                                                                  << "3" << None << "23:45"
                                                                  << "3";
    // The first page holds Arabic-Indic digits in otherwise perfect markup. Both values must come
    // from the second page, so a digit test that accepts all Unicode digits would fail here.
    QTest::newRow("digits outside ASCII are no digits")
        << Page(QString::fromUtf8("\u0661\u0662:\u0663\u0664"), QString::fromUtf8("\u0665")) +
               Page("12:34", "3")
        << ""
        << "" << true << "12:34"
        << "3" << None << "12:34"
        << "3";
    // These digits lie outside the BMP and take two QChars each. Neither the pair nor a half of it
    // may pass as an hour digit.
    QTest::newRow("mathematical digits are no digits")
        << TimeBlock(QString::fromUtf8("\U0001D7D9\U0001D7DA:34")) + Page("12:36", "3") << "12:34"
        << "3" << true << "12:36" << none << Post << "12:36"
        << "3";
    QTest::newRow("characters outside the BMP before the match")
        << QString::fromUtf8("\U0001F600\U0001F600 caf\u00e9 ") + Page("12:35", "3") << "12:34"
        << "3" << true << "12:35" << none << Post << "12:35"
        << "3";
    // Unpaired surrogates make the source invalid UTF-16, one of them directly before the time.
    // The search must still run over the whole text and find the values.
    QTest::newRow("lone surrogates around the match")
        << QString(QChar(0xD800)) + Page(QString(QChar(0xDC00)) + "12:35", "3") + QChar(0xDBFF)
        << "12:34"
        << "3" << true << "12:35" << none << Post << "12:35"
        << "3";
    // The upper-case tag hides the time while the count is still found, so an unknown time stays
    // unknown and "3" is stored silently.
    QTest::newRow("patterns are case-sensitive")
        << Page("12:34", "3").replace("</a></span> &nbsp;", "</A></span> &nbsp;") << ""
        << "" << true << none << "3" << None << ""
        << "3";
    QTest::newRow("near miss of the time pattern")
        << Page("12:34", "3").replace("&nbsp; <", "&nbsp;<") << "12:00"
        << "3" << true << none << "3" << None << "12:00"
        << "3";
    QTest::newRow("nbsp as a character is not the text &nbsp;")
        << Page("12:34", "3").replace("&nbsp;", QChar(0xA0)) << "12:00"
        << "3" << true << none << "3" << None << "12:00"
        << "3";
}

void TestPageAnalysis::analysis()
{
    QFETCH(QString, source);
    QFETCH(QString, lastTime);
    QFETCH(QString, lastNotif);
    QFETCH(bool, isStream);
    QFETCH(QString, time);
    QFETCH(QString, count);
    QFETCH(PageAnalysis::Alert, alert);
    QFETCH(QString, newLastTime);
    QFETCH(QString, newLastNotif);

    const PageAnalysis result = AnalysePage(source, lastTime, lastNotif);
    QCOMPARE(result.isStreamPage, isStream);
    QCOMPARE(Text(result.time), time);
    QCOMPARE(Text(result.count), count);
    QCOMPARE(result.alert, alert);
    QCOMPARE(result.newLastTime, newLastTime);
    QCOMPARE(result.newLastNotif, newLastNotif);
}

// The marker search skips ahead over the text; a marker must be found whatever
// its case and wherever it falls, at the very start or end of the source too.
void TestPageAnalysis::markerAtAnyPlaceAndCase_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("isStream");
    const QStringList markers = {"Stream</span></div>", "sTrEaM</SpAn></DiV>", "FLUX</SPAN></DIV>",
                                 "flux</span></div>"};
    for (const QString &marker : markers) {
        for (int offset = 0; offset <= 20; ++offset) {
            // The filler is ten characters repeated to thirty, then cut to the offset, so the
            // marker starts at each position from 0 to 20. That is more than the 19 characters of
            // the longest marker, so different alignments of a skipping search are covered. The
            // filler contains closing div tags as bait, but no letter that could complete a
            // marker.
            const QString before = QString("<a></div>x").repeated(3).left(offset);
            QTest::addRow("%s after %d", qPrintable(marker), offset) << before + marker << true;
            QTest::addRow("%s after %d, text after", qPrintable(marker), offset)
                << before + marker + "</div>x" << true;
            QTest::addRow("%s cut short after %d", qPrintable(marker), offset)
                << before + marker.chopped(1) << false;
            // "tream" or "lux" with intact tags must not pass, whatever stands before it. The
            // filler holds neither an s nor an f, so it cannot supply the missing letter by
            // chance.
            QTest::addRow("%s without its first letter after %d", qPrintable(marker), offset)
                << before + marker.mid(1) << false;
        }
    }
}

void TestPageAnalysis::markerAtAnyPlaceAndCase()
{
    QFETCH(QString, source);
    QFETCH(bool, isStream);
    QCOMPARE(AnalysePage(source, "", "").isStreamPage, isStream);
}

// Pages of millions of near misses: the match at the very end is still found,
// so no engine limit hides it.
void TestPageAnalysis::matchAtEndOfLargeHostilePage_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("count");
    // The real values stand after the filler, so they are reached only if the whole text before
    // them has been searched and rejected.
    const QString tail = MarkerBlock("Stream") + TimeBlock("07:08") + CountBlock("9");

    QTest::newRow("all digits") << QString(4'000'000, '7') + tail << "07:08"
                                << "9";
    // Each repetition agrees with the time pattern up to the last character, where an X stands in
    // place of the blank, so the search has to give up late 100,000 times.
    QTest::newRow("time near misses")
        << QString("12:34</a></span> &nbsp;-&nbsp;X").repeated(100'000) + tail << "07:08"
        << "9";
    // A thousand digits stand between the right tags, yet the expected count is 9. The number of
    // digits accepted as a count is therefore bounded, and such a run must be passed over without
    // trying its digits at great cost.
    QTest::newRow("count near misses")
        << (">" + QString(1000, '5') + "</span></span>").repeated(2000) + tail << "07:08"
        << "9";
    QTest::newRow("marker near misses")
        << QString("Strea</span></div>").repeated(100'000) + tail << "07:08"
        << "9";
}

void TestPageAnalysis::matchAtEndOfLargeHostilePage()
{
    QFETCH(QString, source);
    QFETCH(QString, time);
    QFETCH(QString, count);

    // With empty last values the time raises no alert, which is what lets the count be read in the
    // same call. A differing last time would leave the count unset.
    const PageAnalysis first = AnalysePage(source, "", "");
    QVERIFY(first.isStreamPage);
    QCOMPARE(Text(first.time), time);
    QCOMPARE(Text(first.count), count);
}

// Several load ends of one page: the same source comes back again and again.
void TestPageAnalysis::repeatedAnalysisRaisesOnce()
{
    const QString before = Page("10:00", "1"), after = Page("10:05", "2");
    // This first call stores 10:00 and 1 silently and gives the loop a known state to start from.
    PageAnalysis state = AnalysePage(before, "", "");
    QList<int> alerts;
    for (const QString &source : {before, before, after, after, after, after}) {
        // Each result feeds the next call. At the first "after" the time 10:05 alerts and the
        // count stays 1; at the second the time is equal and 2 against 1 alerts; from the third on
        // both match and nothing is raised.
        state = AnalysePage(source, state.newLastTime, state.newLastNotif);
        alerts.append(state.alert);
    }
    // The new time first; the count that changed with it only at the next look.
    const QList<int> expected = {PageAnalysis::None,        PageAnalysis::None,
                                 PageAnalysis::PostChanged, PageAnalysis::NotificationChanged,
                                 PageAnalysis::None,        PageAnalysis::None};
    QCOMPARE(alerts, expected);
}

// Runs without an application object, so the analysis must not come to depend on one.
QTEST_APPLESS_MAIN(TestPageAnalysis)
#include "tst_pageanalysis.moc"
