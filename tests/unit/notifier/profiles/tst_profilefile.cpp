/*
 * Checks how watch profiles are read from JSON and written back: ParseProfiles with its defaults,
 * limits and exact refusal messages, ProfilesToJson for the way back, and the loading and saving
 * of real files. Many cases start from one example file in which a helper changes a single key, so
 * that a refusal can be traced to that key. The expected profiles are built by hand in C++, apart
 * from the parser. Two rules run through the cases: a refused file gives no profiles at all, and a
 * refused save leaves the old file as it was.
 */
#include "notifier/profiles/profilefile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kwillwatch;

// Makes the types known to QVariant, so that they can be columns of a test table. The macro has to
// stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(QList<kwillwatch::WatchProfile>)
Q_DECLARE_METATYPE(kwillwatch::AlertRule)

namespace {

// The example of the README, as other tools write it.
const char kExample[] = R"json({
  "format": 1,
  "profiles": [
    {
      "name": "Inbox",
      "address": "https://mail.example.org/inbox",
      "pages": ["https://mail.example.org/inbox"],
      "signIn": "https://accounts.example.org/",
      "interval": 15,
      "wait": 10,
      "enabled": true,
      "readings": [
        { "label": "Unread", "kind": "title", "expression": "\\((\\d+)\\)", "template": "\\1", "alert": "up", "quiet": ["0"] },
        { "label": "Newest", "kind": "text", "expression": "tr.message:first-child .subject", "alert": "changes" }
      ]
    }
  ]
})json";

// Whatever is not set here keeps the default of Reading. Those defaults have to agree with what
// the parser gives for missing keys, or the comparisons with parsed files fail.
Reading MakeReading(const QString &label, ReadingKind kind, const QString &expression)
{
    Reading reading;
    reading.label = label;
    reading.kind = kind;
    reading.expression = expression;
    return reading;
}

WatchProfile MakeProfile(const QString &name, const QList<Reading> &readings)
{
    WatchProfile profile;
    profile.name = name;
    profile.address = "https://mail.example.org/inbox";
    profile.readings = readings;
    return profile;
}

// Interval, wait and enabled are not set here, although the example file writes 15, 10 and true:
// the comparison relies on these being the defaults of WatchProfile.
WatchProfile Example()
{
    // The expression reads \((\d+)\), a number in parentheses, and the template \1 takes its first
    // group: a title of "Inbox (3)" has 3 there.
    Reading unread = MakeReading("Unread", ReadingKind::Title, "\\((\\d+)\\)");
    unread.valueTemplate = "\\1";
    unread.alert = AlertRule::Up;
    unread.quiet = QStringList{"0"};
    WatchProfile profile = MakeProfile(
        "Inbox",
        {unread, MakeReading("Newest", ReadingKind::Text, "tr.message:first-child .subject")});
    profile.pages = QStringList{"https://mail.example.org/inbox"};
    profile.signIn = "https://accounts.example.org/";
    return profile;
}

QJsonObject Object(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// The example file with one key of its first profile (or of that profile's
// first reading) set to the JSON value given, or removed when it is empty.
QByteArray ExampleWith(const QString &key, const QByteArray &json, bool inReading = false)
{
    // Qt's JSON objects and arrays are values, so each level taken out is a copy. A change has to
    // be put back from the inside out: reading, readings, profile, profiles, root. Leaving out one
    // step would give the example unchanged.
    QJsonObject root = Object(kExample);
    QJsonArray profiles = root["profiles"].toArray();
    QJsonObject profile = profiles[0].toObject();
    QJsonArray readings = profile["readings"].toArray();
    QJsonObject target = inReading ? readings[0].toObject() : profile;
    // The document parser expects an array or an object at the top, so a bare value such as 7 is
    // wrapped in brackets and taken out again as element 0.
    if (json.isEmpty())
        target.remove(key);
    else
        target[key] = QJsonDocument::fromJson("[" + json + "]").array().at(0);
    if (inReading) {
        readings[0] = target;
        profile["readings"] = readings;
    } else {
        profile = target;
    }
    profiles[0] = profile;
    root["profiles"] = profiles;
    return QJsonDocument(root).toJson();
}

QByteArray ReadingWith(const QString &key, const QByteArray &json)
{
    return ExampleWith(key, json, true);
}

// The example file with its first reading's "alert" and what goes with it
// written as JSON keys: R"("alert": "below", "limit": 40)".
QByteArray Condition(const QByteArray &keys)
{
    // The old alert goes first, so that the key does not stand twice. The new keys are then put in
    // as text before the first "expression", which belongs to the first reading; as text they keep
    // the order the row gives them, which a QJsonObject would not. With no keys, the reading has
    // no alert at all.
    QByteArray file = ReadingWith("alert", "");
    if (!keys.isEmpty())
        file.insert(file.indexOf(R"("expression":)"), keys + ", ");
    return file;
}

QByteArray FileOf(const QList<QByteArray> &profiles)
{
    // The bytes are put together as they are, without a JSON writer, so that broken UTF-8 in a
    // profile reaches the parser.
    QByteArray file = R"({"format": 1, "profiles": [)";
    for (qsizetype i = 0; i < profiles.size(); ++i)
        file += (i ? "," : "") + profiles[i];
    return file + "]}";
}

// Holds just the keys a profile cannot do without. The name goes in unescaped, so a quote or a
// backslash in it would change the JSON.
QByteArray MinimalProfile(const QByteArray &name)
{
    return R"({"name": ")" + name +
           R"(", "address": "https://a.org/", "readings": [{"label": "n", "kind": "count", "expression": "li"}]})";
}

} // namespace

class TestProfileFile : public QObject
{
    Q_OBJECT
private slots:
    void exampleReadsAsWritten();
    void defaultsAndUnknownKeys();
    void conditions_data();
    void conditions();
    void roundTrip_data();
    void roundTrip();
    void refused_data();
    void refused();
    void refusalNamesTheFileGiven();
    void saveAndLoad();
    void saveRefusesWhatLoadWouldRefuse();
    void saveFailureIsReported();
    void fileLimits_data();
    void fileLimits();
};

void TestProfileFile::exampleReadsAsWritten()
{
    const ProfilesParse parse = ParseProfiles(kExample);
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    QCOMPARE(parse.profiles, QList<WatchProfile>{Example()});
}

void TestProfileFile::defaultsAndUnknownKeys()
{
    // Has an unknown key on each level: "written by" in the file, "colour" in the profile and
    // "since" in the reading. They are passed over without an error, and a null signIn counts as
    // not given.
    const ProfilesParse parse = ParseProfiles(R"({
        "format": 1, "written by": "another tool",
        "profiles": [{
            "name": "News", "address": "https://news.example.org/", "colour": "red",
            "signIn": null,
            "readings": [{"label": "Top", "kind": "source", "expression": "<h1>(.*?)</h1>",
                          "since": 2}]
        }]
    })");
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    QCOMPARE(parse.profiles.size(), 1);
    const WatchProfile &profile = parse.profiles[0];
    QCOMPARE(profile.interval, 15);
    QCOMPARE(profile.wait, 10);
    QCOMPARE(profile.enabled, true);
    QCOMPARE(profile.pages, QStringList());
    // The list of pages itself stays empty. It is ownPages that falls back to the profile's
    // address when no pages are named.
    QCOMPARE(profile.ownPages(), QStringList{"https://news.example.org/"});
    QCOMPARE(profile.signIn, QString());
    const Reading &reading = profile.readings[0];
    QCOMPARE(reading.alert, AlertRule::Changes);
    QCOMPARE(reading.valueTemplate, QString());
    QCOMPARE(reading.quiet, QStringList());
    // A file written before absence and anchors keeps what it meant.
    QCOMPARE(reading.absent, AbsentValue::Nothing);
    QCOMPARE(profile.anchor, QString());

    // The list of profiles may be left out, unlike "format", whose absence is refused.
    const ProfilesParse none = ParseProfiles(R"({"format": 1})");
    QVERIFY(none.ok());
    QVERIFY(none.profiles.isEmpty());
}

void TestProfileFile::conditions_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<AlertRule>("alert");
    QTest::addColumn<double>("limit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // how the reading writes them back

    // Without the key the reading falls back to changes, and the writer then spells the default
    // out.
    QTest::newRow("none: changes")
        << QByteArray() << AlertRule::Changes << 0.0 << QString() << R"("alert": "changes")";
    QTest::newRow("up") << QByteArray(R"("alert": "up")") << AlertRule::Up << 0.0 << QString()
                        << R"("alert": "up")";
    QTest::newRow("down") << QByteArray(R"("alert": "down")") << AlertRule::Down << 0.0 << QString()
                          << R"("alert": "down")";
    QTest::newRow("above") << QByteArray(R"("alert": "above", "limit": 100)") << AlertRule::Above
                           << 100.0 << QString() << R"("alert": "above", "limit": 100)";
    // 39.99 has no exact binary form. It still has to be written back as 39.99, not as a longer
    // row of digits.
    QTest::newRow("below a price")
        << QByteArray(R"("alert": "below", "limit": 39.99)") << AlertRule::Below << 39.99
        << QString() << R"("alert": "below", "limit": 39.99)";
    // A limit of 0 must not be taken for one that was not given, so it is written back. The keys
    // also stand in the other order here, which makes no difference to the reading.
    QTest::newRow("below 0 is a limit")
        << QByteArray(R"("limit": 0, "alert": "below")") << AlertRule::Below << 0.0 << QString()
        << R"("alert": "below", "limit": 0)";
    QTest::newRow("below a negative limit")
        << QByteArray(R"("alert": "below", "limit": -5.5)") << AlertRule::Below << -5.5 << QString()
        << R"("alert": "below", "limit": -5.5)";
    QTest::newRow("lowest") << QByteArray(R"("alert": "lowest")") << AlertRule::Lowest << 0.0
                            << QString() << R"("alert": "lowest")";
    QTest::newRow("highest") << QByteArray(R"("alert": "highest")") << AlertRule::Highest << 0.0
                             << QString() << R"("alert": "highest")";
    QTest::newRow("contains") << QByteArray(R"("alert": "contains", "text": "Sold \"out\"")")
                              << AlertRule::Contains << 0.0 << QString("Sold \"out\"")
                              << R"("alert": "contains", "text": "Sold \"out\"")";
    // The unused limit and text are of the right type, so they are dropped without an error: the
    // reading has 0 and an empty text, and neither key is written.
    QTest::newRow("a limit and a text the condition does not use are not kept")
        << QByteArray(R"("alert": "up", "limit": 40, "text": "x")") << AlertRule::Up << 0.0
        << QString() << R"("alert": "up")";
}

void TestProfileFile::conditions()
{
    QFETCH(QByteArray, keys);
    QFETCH(AlertRule, alert);
    QFETCH(double, limit);
    QFETCH(QString, text);
    QFETCH(QString, written);
    const ProfilesParse parse = ParseProfiles(Condition(keys));
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    // Both calls of value return copies. The const reference keeps the last one alive to the end
    // of the function.
    const Reading &reading = parse.profiles.value(0).readings.value(0);
    QCOMPARE(reading.alert, alert);
    QCOMPARE(reading.limit, limit);
    QCOMPARE(reading.text, text);
    const QString json = QString::fromUtf8(ProfilesToJson(parse.profiles));
    // With "quiet" added to the text looked for, nothing may stand between the condition and that
    // key: a stray "limit" after "alert": "up" would break the match.
    QVERIFY2(json.contains(written + R"(, "quiet")"), qPrintable(json));
    // Counts over the whole output, the second reading included. For the limit of 0, written holds
    // "limit": once and "text": not at all, so the file must too. The colon matters: without it,
    // the second reading's kind, "text", would be counted as well.
    for (const QLatin1String key : {QLatin1String("\"limit\":"), QLatin1String("\"text\":")})
        QCOMPARE(json.count(key), written.count(key));
}

void TestProfileFile::roundTrip_data()
{
    QTest::addColumn<QList<WatchProfile>>("profiles");

    QTest::newRow("no profiles") << QList<WatchProfile>{};
    QTest::newRow("the example") << QList<WatchProfile>{Example()};

    WatchProfile all =
        MakeProfile("Every kind", {MakeReading("t", ReadingKind::Title, "(\\d+)"),
                                   MakeReading("x", ReadingKind::Text, "#main > p"),
                                   MakeReading("c", ReadingKind::Count, "li.unread"),
                                   MakeReading("s", ReadingKind::Source, "data-count=\"(\\d+)\"")});
    all.readings[2].alert = AlertRule::Up;
    all.readings[3].valueTemplate = "\\0 \\\\ \\1";
    // An empty value and a blank one are entries of their own and must come back untrimmed.
    all.readings[3].quiet = QStringList{"", " ", "0"};
    all.pages = QStringList{"https://mail.example.org/inbox", "https://mail.example.org/all?"};
    // This interval and the wait below are the ends of their ranges, 1 to 120 and 0 to 60, where a
    // check that is off by one would refuse them.
    all.interval = 120;
    all.wait = 0;
    all.enabled = false;
    all.anchor = "main > table.mail";
    // With these two, None and Zero are covered; the first and last readings keep the default,
    // Nothing.
    all.readings[1].absent = AbsentValue::None;
    all.readings[2].absent = AbsentValue::Zero;
    QTest::newRow("every kind and every key") << QList<WatchProfile>{all};

    WatchProfile hostile = MakeProfile(
        "\"Quotes\" \\ </script> \u2028\u2029 \U0001F600 \t",
        {MakeReading("a\"b", ReadingKind::Text, "a[title=\"it's\"] </script><script>x()</script>"),
         MakeReading("\\", ReadingKind::Title, "[\"'\\\\]\u2028\u2029")});
    // U+0001 is a control character, which JSON allows in a string only as an escape.
    hostile.readings[0].quiet = QStringList{"\"", "\\", "\u0001"};
    QTest::newRow("characters that JSON escapes") << QList<WatchProfile>{hostile};

    WatchProfile longest = MakeProfile(
        QString(WatchProfile::MaxNameLength, u'n'),
        {MakeReading(QString(WatchProfile::MaxLabelLength, u'l'), ReadingKind::Text, "li")});
    longest.address = "https://a.org/" + QString(WatchProfile::MaxAddressLength - 14, u'a');
    longest.pages = QStringList{longest.address};
    longest.signIn = longest.address;
    longest.readings[0].quiet = QStringList{QString(WatchProfile::MaxQuietLength, u'q')};
    QTest::newRow("the longest texts") << QList<WatchProfile>{longest};

    WatchProfile numbers = MakeProfile("Prices", {MakeReading("a", ReadingKind::Text, "#a"),
                                                  MakeReading("b", ReadingKind::Text, "#b"),
                                                  MakeReading("c", ReadingKind::Text, "#c"),
                                                  MakeReading("d", ReadingKind::Text, "#d")});
    numbers.readings[0].alert = AlertRule::Down;
    numbers.readings[1].alert = AlertRule::Above;
    // So small a number tends to be written with an exponent, and still has to be read back as the
    // same double.
    numbers.readings[1].limit = 1e-7;
    numbers.readings[2].alert = AlertRule::Below;
    numbers.readings[2].limit = 39.99;
    numbers.readings[3].alert = AlertRule::Lowest;
    WatchProfile words = MakeProfile("Stock", {MakeReading("a", ReadingKind::Text, "#a"),
                                               MakeReading("b", ReadingKind::Title, "(.*)")});
    words.readings[0].alert = AlertRule::Highest;
    words.readings[1].alert = AlertRule::Contains;
    // 196 letters, a quote, a backslash and U+2028 make 199 characters, within the limit of 200.
    // Escaping makes the JSON longer than that, so the limit has to be held against the text and
    // not its written form.
    words.readings[1].text = QString(WatchProfile::MaxQuietLength - 4, u't') + "\"\\\u2028";
    QTest::newRow("every condition") << QList<WatchProfile>{numbers, words};

    QTest::newRow("several profiles") << QList<WatchProfile>{
        Example(), MakeProfile("B", {MakeReading("n", ReadingKind::Count, "li")}), all};
}

void TestProfileFile::roundTrip()
{
    QFETCH(QList<WatchProfile>, profiles);
    // Rows have to be free of faults to begin with. Otherwise a refusal by the parser would say
    // nothing about the writer.
    QVERIFY(!FindFault(profiles));
    const QByteArray json = ProfilesToJson(profiles);
    const ProfilesParse parse = ParseProfiles(json);
    QVERIFY2(parse.ok(), qPrintable(parse.error + "\n" + json));
    QCOMPARE(parse.profiles, profiles);
    // Written the same way again: nothing is lost or added.
    QCOMPARE(ProfilesToJson(parse.profiles), json);
}

void TestProfileFile::refused_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");

    // A message names the file, then the profile by number and name, then the reading by number,
    // with both numbers counted from 1. These tests give no file name, so the default,
    // profiles.json, stands first.
    const QString p1 = "profiles.json: profile 1 (Inbox): ";
    const QString r1 = "profiles.json: profile 1 (Inbox), reading 1: ";

    // The text is 13 bytes long, so offset 13 is its end, where the object should have gone on.
    QTest::newRow("not JSON")
        << QByteArray("{\"format\": 1,")
        << "profiles.json: this is not JSON: unterminated object at offset 13";
    // The file starts with 27 bytes up to the opening bracket, the profile adds 10 up to its name,
    // and "In" two more: the first broken byte is at offset 39.
    QTest::newRow("bad UTF-8")
        << FileOf({MinimalProfile("In\xff\xfe")})
        << "profiles.json: this is not JSON: invalid UTF8 string at offset 39";
    QTest::newRow("not an object")
        << QByteArray("[]") << "profiles.json: this is not a profiles file";
    QTest::newRow("no format") << QByteArray(R"({"profiles": []})")
                               << "profiles.json: \"format\" is missing";
    QTest::newRow("a later format") << QByteArray(R"({"format": 2, "profiles": []})")
                                    << "profiles.json: this file is of a later format (2) than "
                                       "this Kwillwatch reads";
    QTest::newRow("format as text") << QByteArray(R"({"format": "1", "profiles": []})")
                                    << "profiles.json: \"format\" must be 1";
    QTest::newRow("profiles not a list") << QByteArray(R"({"format": 1, "profiles": {}})")
                                         << "profiles.json: \"profiles\" must be a list";
    QTest::newRow("a profile not an object")
        << QByteArray(R"({"format": 1, "profiles": ["Inbox"]})")
        << "profiles.json: profile 1: a profile must be an object: { ... }";

    // Without a usable name the message has the profile's number alone. The same goes for a name
    // that is not text and for a blank one.
    QTest::newRow("no name") << ExampleWith("name", "")
                             << "profiles.json: profile 1: \"name\" is missing";
    QTest::newRow("name not text")
        << ExampleWith("name", "7") << "profiles.json: profile 1: \"name\" must be text";
    QTest::newRow("blank name") << ExampleWith("name", "\"  \"")
                                << "profiles.json: profile 1: \"name\" is empty";
    // Half of a surrogate pair can be written as a JSON escape but is no valid text. The message
    // still names the profile, with the broken half left out.
    QTest::newRow("name of broken UTF-16") << ExampleWith("name", "\"In\\ud800box\"")
                                           << "profiles.json: profile 1 (Inbox): \"name\" is not "
                                              "valid Unicode text";
    QTest::newRow("no address") << ExampleWith("address", "") << p1 + "\"address\" is missing";
    QTest::newRow("address of another scheme")
        << ExampleWith("address", "\"ftp://a.org/\"")
        << p1 + "\"address\" must be an http or https address";
    QTest::newRow("address without scheme") << ExampleWith("address", "\"mail.example.org\"")
                                            << p1 + "\"address\" must be an http or https address";
    QTest::newRow("script address") << ExampleWith("address", "\"javascript:alert(1)\"")
                                    << p1 + "\"address\" must be an http or https address";
    QTest::newRow("pages not a list")
        << ExampleWith("pages", "\"https://a.org/\"") << p1 + "\"pages\" must be a list of texts";
    QTest::newRow("a page not a web address") << ExampleWith("pages", "[\"https://a.org/\", \"x\"]")
                                              << p1 + "\"pages\" must hold http or https addresses";
    QTest::newRow("sign-in not a web address")
        << ExampleWith("signIn", "\"accounts\"")
        << p1 + "\"signIn\" must be an http or https address";
    // 0 and 121 lie just outside the range. In the rows after them, 1.5 is not rounded and the
    // text "15" is not converted.
    QTest::newRow("interval 0") << ExampleWith("interval", "0")
                                << p1 + "\"interval\" must be a whole number from 1 to 120";
    QTest::newRow("interval 121") << ExampleWith("interval", "121")
                                  << p1 + "\"interval\" must be a whole number from 1 to 120";
    QTest::newRow("interval not whole") << ExampleWith("interval", "1.5")
                                        << p1 + "\"interval\" must be a whole number from 1 to 120";
    QTest::newRow("interval as text") << ExampleWith("interval", "\"15\"")
                                      << p1 + "\"interval\" must be a whole number from 1 to 120";
    QTest::newRow("wait 61") << ExampleWith("wait", "61")
                             << p1 + "\"wait\" must be a whole number from 0 to 60";
    QTest::newRow("enabled as text")
        << ExampleWith("enabled", "\"yes\"") << p1 + "\"enabled\" must be true or false";
    // A list left out and an empty one get the same message, as both come to no readings.
    QTest::newRow("no readings") << ExampleWith("readings", "")
                                 << p1 + "a profile needs from 1 to 4 readings";
    QTest::newRow("empty readings")
        << ExampleWith("readings", "[]") << p1 + "a profile needs from 1 to 4 readings";
    const QByteArray reading = R"({"label": "n", "kind": "count", "expression": "li"})";
    // One reading repeated five times, one more than allowed. The fault is the profile's, so the
    // message names no reading.
    QTest::newRow("five readings")
        << ExampleWith("readings", "[" + QByteArrayList(5, reading).join(',') + "]")
        << p1 + "a profile needs from 1 to 4 readings";
    // The same reading without brackets around it is an object, not a list of one.
    QTest::newRow("readings not a list")
        << ExampleWith("readings", reading) << p1 + "\"readings\" must be a list";
    QTest::newRow("a reading not an object")
        << ExampleWith("readings", "[\"title\"]") << r1 + "a reading must be an object: { ... }";

    QTest::newRow("no label") << ReadingWith("label", "") << r1 + "\"label\" is missing";
    QTest::newRow("no kind") << ReadingWith("kind", "") << r1 + "\"kind\" is missing";
    QTest::newRow("unknown kind") << ReadingWith("kind", "\"colour\"")
                                  << r1 + "\"kind\" must be title, text, count or source";
    // Words are compared with their case, so Title is as unknown as colour.
    QTest::newRow("kind of another case")
        << ReadingWith("kind", "\"Title\"") << r1 + "\"kind\" must be title, text, count or source";
    QTest::newRow("no expression")
        << ReadingWith("expression", "") << r1 + "\"expression\" is missing";
    // The JSON text decodes to \((\d+, which is six characters. The first parenthesis is escaped,
    // the second opens a group that nothing closes, and offset 6 is the end of the pattern.
    QTest::newRow("pattern that does not compile")
        << ReadingWith("expression", R"json("\\((\\d+")json")
        << r1 + "the pattern does not compile: missing closing parenthesis at offset 6";
    // The 1 MB limit belongs to reading files, not to ParseProfiles, so this text gets as far as
    // the check of the expression's length.
    QTest::newRow("10 MB pattern")
        << ReadingWith("expression", '"' + QByteArray(10 * 1024 * 1024, 'a') + '"')
        << r1 + "\"expression\" is longer than 4096 characters";
    const QByteArray longAddress = "\"https://a.org/" + QByteArray(2035, 'a') + '"';
    QTest::newRow("201-character name") << ExampleWith("name", '"' + QByteArray(201, 'n') + '"')
                                        << "profiles.json: profile 1 (" + QString(60, u'n') +
                                               "): \"name\" is longer than 200 characters";
    QTest::newRow("2049-character address")
        << ExampleWith("address", longAddress) << p1 + "\"address\" is longer than 2048 characters";
    QTest::newRow("2049-character page") << ExampleWith("pages", "[" + longAddress + "]")
                                         << p1 + "\"pages\" is longer than 2048 characters";
    QTest::newRow("2049-character sign-in")
        << ExampleWith("signIn", longAddress) << p1 + "\"signIn\" is longer than 2048 characters";
    QTest::newRow("101-character label") << ReadingWith("label", '"' + QByteArray(101, 'l') + '"')
                                         << r1 + "\"label\" is longer than 100 characters";
    // The first value, "0", is good: the limit holds for each entry and not just the first.
    QTest::newRow("201-character quiet value")
        << ReadingWith("quiet", "[\"0\", \"" + QByteArray(201, 'q') + "\"]")
        << r1 + "\"quiet\" is longer than 200 characters";
    // The JSON text decodes to \2, while the example's pattern, \((\d+)\), has a single group.
    QTest::newRow("template names a group the pattern lacks")
        << ReadingWith("template", R"("\\2")")
        << r1 + "the template uses group 2, which the pattern does not have";
    // Only the kind is changed here. The example's template \1 stays in place, and a selector has
    // no groups it could name.
    QTest::newRow("template on a selector")
        << ReadingWith("kind", "\"text\"")
        << r1 + "\"template\" is only for title and source readings";
    QTest::newRow("unknown alert")
        << ReadingWith("alert", "\"sideways\"")
        << r1 + "\"alert\" must be changes, up, down, above, below, lowest, highest or contains";
    QTest::newRow("alert of another case")
        << ReadingWith("alert", "\"Below\"")
        << r1 + "\"alert\" must be changes, up, down, above, below, lowest, highest or contains";
    // Only the alert is replaced, and the example has no limit of its own, so the key that above
    // needs is missing.
    QTest::newRow("above without a limit")
        << ReadingWith("alert", "\"above\"") << r1 + "\"limit\" is missing";
    // Null counts as not given, as it does for signIn, so the message speaks of a missing limit
    // and not of a wrong type.
    QTest::newRow("below with a null limit")
        << Condition(R"("alert": "below", "limit": null)") << r1 + "\"limit\" is missing";
    QTest::newRow("limit as text")
        << Condition(R"("alert": "below", "limit": "40")") << r1 + "\"limit\" must be a number";
    // The type is checked before it matters whether the condition uses the key. A limit of 40 as a
    // number would be dropped here without an error.
    QTest::newRow("limit as text, even where unused")
        << Condition(R"("alert": "up", "limit": "40")") << r1 + "\"limit\" must be a number";
    QTest::newRow("contains without a text")
        << ReadingWith("alert", "\"contains\"") << r1 + "\"text\" is missing";
    QTest::newRow("contains a blank text")
        << Condition(R"("alert": "contains", "text": "  ")") << r1 + "\"text\" is empty";
    QTest::newRow("contains a number")
        << Condition(R"("alert": "contains", "text": 3)") << r1 + "\"text\" must be text";
    QTest::newRow("contains a 201-character text")
        << Condition(R"("alert": "contains", "text": ")" + QByteArray(201, 't') + "\"")
        << r1 + "\"text\" is longer than 200 characters";
    // The default, Nothing, has no word of its own in the file: it is what a reading without the
    // key gets.
    QTest::newRow("unknown absent value")
        << ReadingWith("absent", "\"empty\"") << r1 + "\"absent\" must be zero or none";
    QTest::newRow("quiet numbers")
        << ReadingWith("quiet", "[0]") << r1 + "\"quiet\" must be a list of texts";
    QTest::newRow("label of broken UTF-16")
        << ReadingWith("label", "\"\\udc00\"") << r1 + "\"label\" is not valid Unicode text";

    // The two equal names are not neighbours, so each name has to be compared with all those
    // before it. The later profile is refused, and the message points back to the earlier one.
    QTest::newRow("the same name twice")
        << FileOf({MinimalProfile("Inbox"), MinimalProfile("News"), MinimalProfile("Inbox")})
        << "profiles.json: profile 3 (Inbox): the name is already used by profile 1";
    // In a minimal profile the word "count" occurs only as the kind, so the replacement changes
    // nothing else.
    QTest::newRow("a fault in a later profile names it")
        << FileOf({MinimalProfile("Inbox"), MinimalProfile("News").replace("count", "colour")})
        << "profiles.json: profile 2 (News), reading 1: \"kind\" must be title, text, count or "
           "source";
}

void TestProfileFile::refused()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    const ProfilesParse parse = ParseProfiles(json);
    QVERIFY(!parse.ok());
    // Holds even where a good profile stands before the faulty one: a caller never gets part of a
    // file.
    QVERIFY(parse.profiles.isEmpty());
    QCOMPARE(parse.error, message);
}

void TestProfileFile::refusalNamesTheFileGiven()
{
    // The second argument takes the place of the default file name. In the second check the name
    // is too long as well as the wait being 99, yet the message tells of the wait alone: one fault
    // is reported, not a list.
    QCOMPARE(ParseProfiles(ExampleWith("wait", "-1"), "import.json").error,
             "import.json: profile 1 (Inbox): \"wait\" must be a whole number from 0 to 60");
    // A long name is cut in the message.
    QCOMPARE(ParseProfiles(ExampleWith("name", '"' + QByteArray(5000, 'n') + '"')
                               .replace("\"wait\": 10", "\"wait\": 99"))
                 .error,
             "profiles.json: profile 1 (" + QString(60, u'n') +
                 "): \"wait\" must be a whole number from 0 to 60");
}

void TestProfileFile::saveAndLoad()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder config does not exist yet, so saving has to make it.
    const QString path = dir.filePath("config/profiles.json");
    // A file that is not there is no fault: loading gives no error and no profiles.
    QCOMPARE(LoadProfiles(path).error, QString());
    QVERIFY(LoadProfiles(path).profiles.isEmpty());

    QString error;
    const QList<WatchProfile> profiles{
        Example(), MakeProfile("B", {MakeReading("n", ReadingKind::Count, "li")})};
    QVERIFY2(SaveProfiles(path, profiles, &error), qPrintable(error));
    const ProfilesParse loaded = LoadProfiles(path);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error));
    QCOMPARE(loaded.profiles, profiles);
}

void TestProfileFile::saveRefusesWhatLoadWouldRefuse()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("profiles.json");
    QString error;
    QVERIFY(SaveProfiles(path, {Example()}, &error));
    // Keeps the bytes of the good file for the comparison at the end. The QFile closes when the
    // lambda returns, before the next save. If it could not be opened, the array would be empty
    // and the comparison would fail.
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // This copy has two faults, as it also bears the name of the first profile. The pattern is the
    // one reported: "(" is one character long, so the missing parenthesis is found at offset 1.
    WatchProfile twice = Example();
    twice.readings[0].expression = "(";
    QVERIFY(!SaveProfiles(path, {Example(), twice}, &error));
    QCOMPARE(error, "profiles.json: profile 2 (Inbox), reading 1: the pattern does not compile: "
                    "missing closing parenthesis at offset 1");
    // With the good reading put back, the repeated name is the only fault left.
    twice.readings[0] = Example().readings[0];
    QVERIFY(!SaveProfiles(path, {Example(), twice}, &error));
    QCOMPARE(error, "profiles.json: profile 2 (Inbox): the name is already used by profile 1");

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Both refusals have to come before anything is written, or the user's last good file would be
    // lost.
    QCOMPARE(file.readAll(), before);
}

void TestProfileFile::saveFailureIsReported()
{
    QTemporaryDir dir;
    // A folder that cannot be made: its parent is a regular file.
    const QString blocker = dir.filePath("file");
    QFile block(blocker);
    QVERIFY(block.open(QIODevice::WriteOnly));
    block.close();
    const QString path = blocker + "/profiles.json";
    QString error;
    QVERIFY(!SaveProfiles(path, {Example()}, &error));
    // The message has the full path here, not just the file's name. What follows the colon is the
    // reason, whose wording the test leaves open.
    QVERIFY2(error.startsWith("Unable to save " + path + ": "), qPrintable(error));
}

void TestProfileFile::fileLimits_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message"); // empty: read as the example

    const QString notRegular = "profiles.json: this is not a regular file";
    const QString tooLarge = "profiles.json: the file is larger than 1 MB, the most this "
                             "Kwillwatch reads";
    // Reading /dev/zero never comes to an end, and opening a pipe to read waits for a writer. Both
    // have to be refused before any reading, or the program would hang.
    QTest::newRow("a link to /dev/zero") << "zero" << notRegular;
    QTest::newRow("a pipe") << "fifo" << notRegular;
    QTest::newRow("a folder") << "folder" << notRegular;
    QTest::newRow("2 MB") << "2MB" << tooLarge;
    QTest::newRow("1 MB and a byte") << "1MB+1" << tooLarge;
    // The limit itself is still allowed; one byte more, as in the row above, is not.
    QTest::newRow("1 MB") << "1MB" << QString();
    // A link is judged by what it leads to: a regular file is read, while the link to /dev/zero
    // above is refused.
    QTest::newRow("a link to a file") << "link" << QString();
}

void TestProfileFile::fileLimits()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString path = dir.filePath("profiles.json");
    // The example, padded with spaces to a size.
    const auto write = [](const QString &to, qint64 size) {
        // JSON allows spaces after the closing brace, so a padded file still reads as the example.
        // A size below the example's own length adds nothing, and the comparison with size then
        // gives false.
        QByteArray content(kExample);
        content += QByteArray(size - content.size(), ' ');
        QFile file(to);
        // The QFile is flushed and closed when the lambda returns, so the whole content is on disk
        // before the path is read.
        return file.open(QIODevice::WriteOnly) && file.write(content) == size;
    };
    if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", path));
    else if (kind == "fifo")
        QCOMPARE(QProcess::execute("mkfifo", {path}), 0);
    else if (kind == "folder")
        QVERIFY(QDir().mkpath(path));
    else if (kind == "2MB")
        QVERIFY(write(path, 2 * MaxProfilesFileSize));
    else if (kind == "1MB+1")
        QVERIFY(write(path, MaxProfilesFileSize + 1));
    else if (kind == "1MB")
        QVERIFY(write(path, MaxProfilesFileSize));
    else if (kind == "link")
        QVERIFY(write(dir.filePath("elsewhere.json"), 2000) &&
                QFile::link(dir.filePath("elsewhere.json"), path));

    const ProfilesFileRead read = ReadProfilesFile(path);
    // A folder, a pipe or a file too large is still there. That sets these cases apart from a
    // missing file, which loads without an error.
    QVERIFY(read.exists);
    QCOMPARE(read.error, message);
    // Holds for refused files too, so one that is too large is not handed on whole.
    QVERIFY(read.content.size() <= MaxProfilesFileSize);
    const ProfilesParse parse = LoadProfiles(path);
    // The same message has to come through LoadProfiles unchanged, without a JSON error in its
    // place.
    QCOMPARE(parse.error, message);
    if (message.isEmpty())
        QCOMPARE(parse.profiles, QList<WatchProfile>{Example()});
    else
        QVERIFY(parse.profiles.isEmpty());
}

QTEST_GUILESS_MAIN(TestProfileFile)
#include "tst_profilefile.moc"
