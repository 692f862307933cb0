/*
 * Tests how a sequence of page checks on one watched profile turns into alerts, notices, log lines
 * and a status. Rows of short strings describe readings and checks; helpers expand them into
 * profiles and read results, feed these to a ProfileState, and fold its answer back into short
 * strings to compare. The state remembers values and episodes between checks, so the order of
 * checks within a test is part of what is tested. Further tests look at what the short strings
 * leave out: previous values, log text, status, profile edits and the page conclusion on its own.
 */
#include "notifier/profiles/profilestate.h"

#include <QTest>

using namespace kwillwatch;

namespace {

const QString kPage = "https://mail.example.org/inbox";
// Begins with the signIn address that MakeProfile sets, whereas kElsewhere shares only its host
// with kPage.
const QString kSignIn = "https://accounts.example.org/signin?continue=inbox";
const QString kElsewhere = "https://mail.example.org/maintenance";
const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 0));

// A reading from "up" or "changes", with quiet values after a slash and
// what absence reads as after "@": "up@0/0" alerts on rises, never on "0",
// and reads "0" on a recognised page where it finds nothing.
Reading MakeReading(const QString &written, int index)
{
    // Cutting at "@" and then at "/" lets either suffix be missing: "up@0/0", "up/0" and "up" all
    // give "up".
    const QString rule = written.section(u'@', 0, 0).section(u'/', 0, 0);
    // Without an "@" this is empty, which falls through to AbsentValue::Nothing below.
    const QString absent = written.section(u'@', 1).section(u'/', 0, 0);
    Reading reading;
    reading.label = QString("R%1").arg(index);
    reading.kind = ReadingKind::Title;
    reading.expression = "(.*)";
    reading.alert = rule == "up" ? AlertRule::Up : AlertRule::Changes;
    // The piece before the first slash is the rule, so it is dropped: "up@0/0" leaves the list
    // "0", and plain "up" leaves an empty list.
    reading.quiet = written.split(u'/').mid(1);
    reading.absent = absent == "0"      ? AbsentValue::Zero
                     : absent == "none" ? AbsentValue::None
                                        : AbsentValue::Nothing;
    return reading;
}

// The position in rules becomes both the reading's index and its label, so the first is R0. The
// anchor is set here, so a test that needs a profile without one must clear it.
WatchProfile MakeProfile(const QStringList &rules)
{
    WatchProfile profile;
    profile.name = "Inbox";
    profile.address = kPage;
    profile.signIn = "https://accounts.example.org/";
    profile.anchor = "table.mail";
    for (qsizetype i = 0; i < rules.size(); ++i)
        profile.readings.append(MakeReading(rules[i], static_cast<int>(i)));
    return profile;
}

ReadResult Result(const QString &written)
{
    ReadResult r;
    if (written == "-") {
        // A value is set only in the last branch; the other results carry just a status, or a
        // status and an error text.
        r.status = ReadResult::NoValue;
    } else if (written == "!") {
        r.status = ReadResult::TooCostly;
    } else if (written == "?") {
        r.status = ReadResult::Error;
        r.error = "'div[' is not a valid selector";
    } else {
        r.status = ReadResult::Value;
        r.value = written;
        r.matches = 1;
    }
    return r;
}

// One check, written "[where:]values": values per reading separated by "|"
// ("-" none, "!" too costly, "?" an error); where is one or more of "signin"
// (ended on the sign-in page), "away" (another page), "pw" (the page showed
// a password field), "anchor" (the profile's anchor was there), joined by
// "+"; "fail" is a check that got no page. Gives what the user is told:
// "A<reading>:<value>" for each reading in the alert, "N:cannot" and
// "N:signed" for notices.
QString Check(ProfileState &state, const QString &check)
{
    CheckNews outcome;
    if (check == "fail") {
        outcome = state.unreachable(kNoon);
    } else {
        QStringList where;
        QString values = check;
        // Only the first colon separates where from values. Without one, the check is an ordinary
        // load of kPage with no password field and no anchor found.
        if (const qsizetype colon = check.indexOf(u':'); colon >= 0) {
            where = check.left(colon).split(u'+');
            values = check.mid(colon + 1);
        }
        QList<ReadResult> results;
        for (const QString &written : values.split(u'|'))
            results.append(Result(written));
        // "signin" wins if "away" is given too; "pw" and "anchor" alone leave the address at
        // kPage.
        const QString url = where.contains("signin") ? kSignIn
                            : where.contains("away") ? kElsewhere
                                                     : kPage;
        outcome =
            state.checked(results, url, where.contains("pw"), kNoon, where.contains("anchor"));
    }
    QStringList told;
    for (const ReadingChange &change : outcome.changes)
        told << QString("A%1:%2").arg(change.reading).arg(change.value);
    // The full wording is matched, so a reworded notice is passed through whole and shows up in
    // the failed comparison instead of being lost.
    for (const QString &notice : outcome.notices) {
        if (notice == "Kwillwatch cannot read Inbox any more.")
            told << "N:cannot";
        else if (notice == "You are signed out of Inbox. Sign in again in the Kwillwatch window.")
            told << "N:signed";
        else
            told << "N:" + notice;
    }
    // Alerts come before notices, and a check that tells the user nothing gives an empty string.
    return told.join(u' ');
}

} // namespace

// Qt Test runs the private slots as tests and pairs decisions_data with decisions by the "_data"
// suffix, so the two must be renamed together.
class TestProfileState : public QObject
{
    Q_OBJECT
private slots:
    void decisions_data();
    void decisions();
    void alertCarriesBothValues();
    void logLinesForReadingsThatCannotWork();
    void statusForTheList();
    void editedReadingStartsAfresh();
    void editDuringBlindEpisodeKeepsUnchangedReadings();
    void withoutAnAnchorADeclaredAbsenceIsRead();
};

// Each row needs as many entries in told as in checks, since the lists are compared whole; a
// silent check is written "". The first value of a reading is silent in these rows because there
// is nothing to compare it with.
void TestProfileState::decisions_data()
{
    QTest::addColumn<QStringList>("readings");
    QTest::addColumn<QStringList>("checks");
    QTest::addColumn<QStringList>("told");
    using L = QStringList;

    QTest::newRow("up: 3 then 5 alerts once") << L{"up"} << L{"3", "5", "5"} << L{"", "A0:5", ""};
    QTest::newRow("up: 5 to 5 and 5 to 4 are silent, 4 to 5 alerts")
        << L{"up"} << L{"5", "5", "4", "5"} << L{"", "", "", "A0:5"};
    // The numbers compared are 999, 1002, 99 and 100, so the second and fourth checks rise. The
    // alert still shows the text as written, such as "(100)".
    QTest::newRow("up: numbers as people write them")
        << L{"up"} << L{"999", "1,002", "99+", "(100)"} << L{"", "A0:1,002", "", "A0:(100)"};
    QTest::newRow("up: no digits never rises; a rise from no digits counts from 0")
        << L{"up"} << L{"3", "none", "0", "none", "2"} << L{"", "", "", "", "A0:2"};
    QTest::newRow("changes: any other text")
        << L{"changes"} << L{"a", "b", "b", "a"} << L{"", "A0:b", "", "A0:a"};
    // The last 3 alerts only because the silent 0 replaced the first 3; had the 0 been skipped, 3
    // would equal 3.
    QTest::newRow("quiet value never alerts but is remembered")
        << L{"changes/0"} << L{"3", "0", "3"} << L{"", "", "A0:3"};
    QTest::newRow("up with quiet 0") << L{"up/0"} << L{"0", "0", "1"} << L{"", "", "A0:1"};
    QTest::newRow("first value is only remembered, even after nothing")
        << L{"up"} << L{"-", "7", "8"} << L{"", "", "A0:8"};
    QTest::newRow("one alert names every reading that changed")
        << L{"changes", "changes"} << L{"a|x", "b|y", "b|y", "b|z"}
        << L{"", "A0:b A1:y", "", "A1:z"};
    QTest::newRow("a reading without value keeps its last one")
        << L{"changes", "changes"} << L{"a|x", "a|-", "a|x"} << L{"", "", ""};

    // The third "-" in a row brings the notice and the fourth is silent. The last value from
    // before the gap is kept, so 9 is compared with 3.
    QTest::newRow("three blind checks: one notice; the change made meanwhile is told once")
        << L{"up"} << L{"3", "-", "-", "-", "-", "9", "9", "10"}
        << L{"", "", "", "N:cannot", "", "A0:9", "", "A0:10"};
    QTest::newRow("two blind checks: the value found compares as usual")
        << L{"up"} << L{"3", "-", "-", "5"} << L{"", "", "", "A0:5"};
    QTest::newRow("one reading with a value is not blind")
        << L{"up", "up"} << L{"1|1", "-|1", "-|1", "-|1", "-|3"} << L{"", "", "", "", "A1:3"};
    QTest::newRow("too costly and errors count as nothing")
        << L{"up", "up"} << L{"1|1", "!|?", "!|-", "-|?"} << L{"", "", "", "N:cannot"};
    // The 4 ends the first episode and resets the count, so three more blind checks are needed for
    // the second notice.
    QTest::newRow("a second blind episode is told again")
        << L{"up"} << L{"3", "-", "-", "-", "4", "-", "-", "-"}
        << L{"", "", "", "N:cannot", "A0:4", "", "", "N:cannot"};
    // If the 9 seen away from the page had been remembered, the last check would find no rise and
    // stay silent.
    QTest::newRow("another page than the profile's is signed out; its values are not taken")
        << L{"up"} << L{"3", "away:9", "away:9", "away:9", "9"}
        << L{"", "N:signed", "", "", "A0:9"};

    QTest::newRow("signed out once per episode")
        << L{"up"} << L{"3", "signin:-", "signin:-", "4", "signin:-"}
        << L{"", "N:signed", "", "A0:4", "N:signed"};
    QTest::newRow("a password field away from the pages is signed out")
        << L{"up"} << L{"3", "away+pw:-", "away+pw:-"} << L{"", "N:signed", ""};
    QTest::newRow("a password field on the page with nothing read is signed out")
        << L{"up"} << L{"3", "pw:-"} << L{"", "N:signed"};
    // The 0 is not remembered while signed out, so the final 1 equals the stored 1 and is silent.
    QTest::newRow("a password field is signed out whatever the readings find")
        << L{"changes"} << L{"1", "pw:0", "pw:0", "1"} << L{"", "N:signed", "", ""};
    QTest::newRow("a sign-in page with the anchor is still signed out")
        << L{"up@0"} << L{"2", "pw+anchor:-", "anchor:-", "anchor:3"}
        << L{"", "N:signed", "", "A0:3"};
    // Five checks find nothing, but only the last two count as blind, one short of the notice.
    QTest::newRow("signed out checks are not blind ones")
        << L{"up"} << L{"3", "signin:-", "signin:-", "signin:-", "-", "-"}
        << L{"", "N:signed", "", "", "", ""};
    // The middle check finds no value, yet it was on the profile's page, so the next sign-in page
    // starts a new episode and is told again.
    QTest::newRow("a check of the page ends the episode even when it reads nothing")
        << L{"up"} << L{"3", "signin:-", "-", "signin:-"} << L{"", "N:signed", "", "N:signed"};

    QTest::newRow("a server that is down is told once; the change made meanwhile too")
        << L{"up"} << L{"3", "fail", "fail", "fail", "fail", "5"}
        << L{"", "", "", "N:cannot", "", "A0:5"};
    QTest::newRow("blind and unreachable checks count together")
        << L{"up"} << L{"3", "-", "fail", "-"} << L{"", "", "", "N:cannot"};
    // The failed load says nothing about being signed in, so the second sign-in page still belongs
    // to the first episode.
    QTest::newRow("unreachable checks do not end a signed-out episode")
        << L{"up"} << L{"3", "signin:-", "fail", "signin:-"} << L{"", "N:signed", "", ""};

    // The 1 alerts because absence was stored as 0; against the old 3 it would be a fall. These
    // checks do not count as blind either.
    QTest::newRow("absent as zero on the anchored page: nothing unread reads 0")
        << L{"up@0"} << L{"3", "anchor:-", "anchor:-", "anchor:-", "anchor:1"}
        << L{"", "", "", "", "A0:1"};
    QTest::newRow("absent as zero without the anchor: the page is not recognised")
        << L{"up@0"} << L{"3", "-", "-", "-"} << L{"", "", "", "N:cannot"};
    QTest::newRow("absent as none")
        << L{"changes@none"} << L{"anchor:x", "anchor:-", "anchor:-", "anchor:y"}
        << L{"", "A0:none", "", "A0:y"};
    // Finding "a" for the second reading is enough to recognise the page, so the first reads 0 and
    // then rises to 1.
    QTest::newRow("absence beside a value found: no anchor needed")
        << L{"up@0", "changes"} << L{"2|a", "-|a", "1|a"} << L{"", "", "A0:1"};
    // In the second check R0 keeps its 3 while R1 drops to 0, so the 4 is a rise from 3.
    QTest::newRow("a reading without an absent value keeps its last one")
        << L{"up", "up@0"} << L{"3|3", "anchor:-|-", "anchor:4|-"} << L{"", "", "A0:4"};
}

void TestProfileState::decisions()
{
    QFETCH(QStringList, readings);
    QFETCH(QStringList, checks);
    QFETCH(QStringList, told);
    // One state serves the whole row, so each check builds on those before it.
    ProfileState state(MakeProfile(readings));
    QStringList actual;
    for (const QString &check : checks)
        actual << Check(state, check);
    QCOMPARE(actual, told);
}

void TestProfileState::alertCarriesBothValues()
{
    ProfileState state(MakeProfile({"up"}));
    Check(state, "(3) Inbox");
    const CheckNews outcome = state.checked({Result("(5) Inbox")}, kPage, false, kNoon);
    // The fields compared are the reading's index, its label, the text before and the text after.
    // The texts stay whole, although the rise is judged on 3 and 5.
    QCOMPARE(outcome.changes, (QList<ReadingChange>{{0, "R0", "(3) Inbox", "(5) Inbox"}}));
    QCOMPARE(state.values(), (QList<std::optional<QString>>{"(5) Inbox"}));
}

void TestProfileState::logLinesForReadingsThatCannotWork()
{
    ProfileState state(MakeProfile({"up", "up", "up"}));
    const CheckNews outcome =
        state.checked({Result("!"), Result("?"), Result("3")}, kPage, false, kNoon);
    // Log lines follow the order of the readings and appear even though R2 found a value, so the
    // page as a whole is not blind.
    QCOMPARE(outcome.log, QStringList({"Inbox: reading R0: the pattern is too costly",
                                       "Inbox: reading R1: 'div[' is not a valid selector"}));
    // Away from the page nothing is read, so nothing is wrong with the readings.
    QVERIFY(state.checked({Result("!"), Result("?"), Result("3")}, kElsewhere, false, kNoon)
                .log.isEmpty());
}

void TestProfileState::statusForTheList()
{
    ProfileState state(MakeProfile({"up"}));
    QCOMPARE(state.status(), ProfileStatus::NotChecked);
    QVERIFY(!state.lastCheck().isValid());
    QCOMPARE(state.values(), (QList<std::optional<QString>>{std::nullopt}));

    state.checked({Result("3")}, kPage, false, kNoon);
    QCOMPARE(state.status(), ProfileStatus::Ok);
    QCOMPARE(state.lastCheck(), kNoon);
    QCOMPARE(state.values(), (QList<std::optional<QString>>{"3"}));

    const QDateTime later = kNoon.addSecs(60);
    // Three blind checks are the number that moves the status from Ok to CannotRead.
    for (int i = 0; i < 3; ++i)
        state.checked({Result("-")}, kPage, false, later);
    QCOMPARE(state.status(), ProfileStatus::CannotRead);
    QCOMPARE(state.lastCheck(), later);
    // A check that got no page is a check: its time shows.
    const QDateTime evenLater = later.addSecs(60);
    state.unreachable(evenLater);
    QCOMPARE(state.lastCheck(), evenLater);
    QCOMPARE(state.status(), ProfileStatus::CannotRead);

    // A single check is enough here: the sign-in page replaces CannotRead at once, and one value
    // read from the page then restores Ok.
    state.checked({Result("-")}, kSignIn, false, later);
    QCOMPARE(state.status(), ProfileStatus::SignedOut);
    state.checked({Result("4")}, kPage, false, later);
    QCOMPARE(state.status(), ProfileStatus::Ok);
}

void TestProfileState::editedReadingStartsAfresh()
{
    WatchProfile profile = MakeProfile({"changes", "changes", "changes"});
    ProfileState state(profile);
    Check(state, "a|x|1");

    // Reading 1 is edited, reading 2 moves to the front, reading 0 is gone.
    WatchProfile edited = profile;
    edited.readings = {profile.readings[2], profile.readings[1]};
    // The label stays R1 and only the expression differs, so a matching label is not enough to
    // carry a value over.
    edited.readings[1].expression = "(\\w+)";
    state.setProfile(edited);
    // Values follow their reading to its new position: the "1" of old reading 2 is now at index 0.
    // Alerts use the new positions as well.
    QCOMPARE(state.values(), (QList<std::optional<QString>>{"1", std::nullopt}));
    // The moved reading still compares; the edited one starts afresh.
    QCOMPARE(Check(state, "2|y"), "A0:2");
    // This alert shows that the silent "y" was stored as the edited reading's first value.
    QCOMPARE(Check(state, "2|z"), "A1:z");

    // An unchanged profile keeps everything.
    state.setProfile(edited);
    QCOMPARE(state.values(), (QList<std::optional<QString>>{"2", "z"}));
}

void TestProfileState::editDuringBlindEpisodeKeepsUnchangedReadings()
{
    WatchProfile profile = MakeProfile({"up", "up"});
    ProfileState state(profile);
    Check(state, "1|1");
    for (int i = 0; i < 3; ++i)
        Check(state, "-|-");
    QCOMPARE(state.status(), ProfileStatus::CannotRead);

    WatchProfile edited = profile;
    edited.readings[1].expression = "(\\d+)";
    state.setProfile(edited);
    // Editing alone does not clear the status; it takes a check that reads something.
    QCOMPARE(state.status(), ProfileStatus::CannotRead);
    // The unchanged reading compares with its value from before the episode;
    // the edited one starts afresh; the count restarts.
    QCOMPARE(Check(state, "5|5"), "A0:5");
    // The episode ended with the values just read, so the notice comes again only on the third
    // blind check.
    QCOMPARE(Check(state, "-|-"), "");
    QCOMPARE(Check(state, "-|-"), "");
    QCOMPARE(Check(state, "-|-"), "N:cannot");
}

// A title profile has no anchor: the title without its "(N)" is the page
// read with nothing unread, not a page that cannot be read.
void TestProfileState::withoutAnAnchorADeclaredAbsenceIsRead()
{
    WatchProfile profile = MakeProfile({"up@0"});
    profile.anchor.clear();
    ReadResult nothing;
    nothing.status = ReadResult::NoValue;
    // Called directly, without a ProfileState, so the result depends on this one page and not on
    // remembered values or counts.
    Conclusion c = ConcludePage(profile, {nothing}, kPage, false, false);
    QCOMPARE(c.kind, Conclusion::Read);
    // value(0) gives an empty optional if there is no entry, so a missing value fails the
    // comparison instead of reading out of range.
    QCOMPARE(c.values.value(0), std::optional<QString>("0"));
    // Only the declared absence changes, so the same empty result on the same page now counts as
    // blind.
    profile.readings[0].absent = AbsentValue::Nothing;
    c = ConcludePage(profile, {nothing}, kPage, false, false);
    QCOMPARE(c.kind, Conclusion::Blind);
}

// Runs the tests with a core application and no GUI. The moc include after it is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestProfileState)
#include "tst_profilestate.moc"
