/*
 * Checks both halves of reading values from a web page: DomReadScript, which builds a JavaScript
 * from the selectors of the readings, and ParseDomResults, which turns the script's answer into
 * results. The script is first taken apart as text, to show that selectors reach it as JSON data
 * and leave its code unchanged. Where the Qt JavaScript engine is available, the script also runs
 * on a small imitation page and its answer goes through the parser. Answers made by hand then
 * cover odd shapes, such as wrong types or a wrong number of entries.
 */
#include "notifier/profiles/domreading.h"
#include "notifier/profiles/profilefile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#ifdef KW_HAVE_QJSENGINE
#include <QJSEngine>
#endif

using namespace kwillwatch;

namespace {

Reading DomReading(ReadingKind kind, const QString &selector)
{
    Reading reading;
    reading.label = "r";
    reading.kind = kind;
    reading.expression = selector;
    return reading;
}

QList<Reading> TextReadings(const QStringList &selectors)
{
    QList<Reading> readings;
    for (const QString &selector : selectors)
        readings.append(DomReading(ReadingKind::Text, selector));
    return readings;
}

// The script's fixed code, and the JSON literal it is called with.
struct ScriptParts
{
    QString code;
    QString literal;
};

ScriptParts Split(const QString &script)
{
    // The literal is on a line of its own after the code: a newline inside
    // a JSON string is always escaped.
    // It is followed by the text limit, a number.
    const qsizetype call = script.indexOf(QLatin1String("\n)("));
    // Tied to the end of the script, so that a comma and digits inside a selector are not taken
    // for the limit.
    const QRegularExpressionMatch end = QRegularExpression(", \\d+\\);$").match(script);
    // Empty parts tell the caller that the script does not have the expected shape.
    if (call < 0 || !end.hasMatch())
        return {};
    // The newline and the two parentheses found above stay with the code, so the literal starts
    // three characters on.
    const qsizetype from = call + 3;
    return {script.left(from), script.mid(from, end.capturedStart() - from)};
}

// A result as the script gives it; "n" and "text" of each entry, or "!" and
// the error.
QVariant Answer(const QVariantList &readings, const QVariant &passwordField = false)
{
    // Both the flag here and the members of Entry are QVariants, so that rows can give them a
    // wrong type, such as the text "true" or a count of "3".
    return QVariantMap{{"readings", readings}, {"passwordField", passwordField}};
}

QVariant Entry(const QVariant &n, const QVariant &text)
{
    return QVariantMap{{"n", n}, {"text", text}};
}

// "V:value", "N" (no value) or "E:error" for each result.
QStringList Described(const QList<ReadResult> &results)
{
    QStringList described;
    for (const ReadResult &r : results) {
        // The number after the slash is the match count. It tells an element without text (N/1)
        // from no element at all (N/0).
        switch (r.status) {
        case ReadResult::Value:
            described << "V:" + r.value + "/" + QString::number(r.matches);
            break;
        case ReadResult::NoValue:
            described << "N/" + QString::number(r.matches);
            break;
        case ReadResult::TooCostly:
            described << "T";
            break;
        case ReadResult::Error:
            described << "E:" + r.error;
            break;
        }
    }
    return described;
}

} // namespace

class TestDomReading : public QObject
{
    Q_OBJECT
private slots:
    void selectorsStayData_data();
    void selectorsStayData();
    void selectorFromFileStaysData();
    void scriptRunsAsMeant();
    void results_data();
    void results();
};

void TestDomReading::selectorsStayData_data()
{
    // The selectors hold characters that would end a string, a line, a script element or the call
    // itself if they were pasted into the code as they are.
    QTest::addColumn<QString>("selector");
    QTest::newRow("plain") << "td.count";
    QTest::newRow("double quotes") << "a[title=\"x\"]";
    QTest::newRow("single quotes") << "a[title='it\\'s']";
    QTest::newRow("backslashes") << "a[title=\"\\\\\"] \\";
    QTest::newRow("script end tag") << "</script><script>alert(1)</script>";
    QTest::newRow("HTML comment") << "<!-- -->";
    QTest::newRow("line separators") << QString("a\u2028b\u2029c");
    QTest::newRow("closing the call") << "\"]);alert(1);//";
    QTest::newRow("closing the call on a new line") << "\n)(alert(1)";
    // The zero character is added as a QChar, because a C string would end at it.
    QTest::newRow("control characters") << QString("\t\r\n") + QChar(0) + "\u001f";
    QTest::newRow("invalid selector") << "div[";
}

void TestDomReading::selectorsStayData()
{
    QFETCH(QString, selector);
    // The selector stands twice with another between, so the literal has to keep both order and
    // repeats.
    const QStringList selectors{selector, "p", selector};
    const QString script = DomReadScript(TextReadings(selectors));

    const ScriptParts parts = Split(script);
    QVERIFY2(!parts.code.isEmpty(), qPrintable(script));
    // The code is the same whatever the selectors are.
    QCOMPARE(parts.code, Split(DomReadScript(TextReadings({"p"}))).code);
    QJsonParseError error;
    const QJsonDocument literal = QJsonDocument::fromJson(parts.literal.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(literal.array().toVariantList(), QVariant(selectors).toList());
    // Nothing that ends a script element or a line in older parsers.
    QVERIFY(!script.contains("</"));
    // JSON lets these two stand unescaped in a string, but JavaScript before ES2019 took them for
    // line ends, so the script has to hold them as escapes.
    QVERIFY(!script.contains(QChar(0x2028)));
    QVERIFY(!script.contains(QChar(0x2029)));
}

void TestDomReading::selectorFromFileStaysData()
{
    // The raw string hands its backslashes to the JSON parser as they stand, where four become
    // two. The ordinary C++ literal compared with below writes those two as four again.
    const ProfilesParse parse = ParseProfiles(R"json({"format": 1, "profiles": [{
        "name": "Quotes", "address": "https://a.org/",
        "readings": [{"label": "t", "kind": "text",
                      "expression": "a[title=\"</script>\"], b[title='\\\\']"}]}]})json");
    QVERIFY2(parse.ok(), qPrintable(parse.error));
    const QList<Reading> readings = parse.profiles[0].readings;
    QCOMPARE(readings[0].expression, "a[title=\"</script>\"], b[title='\\\\']");
    const ScriptParts parts = Split(DomReadScript(readings));
    QCOMPARE(QJsonDocument::fromJson(parts.literal.toUtf8()).array().at(0).toString(),
             readings[0].expression);
}

void TestDomReading::scriptRunsAsMeant()
{
#ifndef KW_HAVE_QJSENGINE
    QSKIP("Qt Qml is not available: the script is not run");
#else
    // A page where each selector finds one element whose text is the
    // selector itself, except "li" (three) and "none" (nothing); "div[" is
    // invalid as in a browser. Page scripts cannot change what the isolated
    // world sees, so plain objects stand for the DOM.
    QJSEngine engine;
    // The page keeps its state in global variables: received records the selectors in the order
    // they are asked for, and passwordFields can be replaced later, before the same script runs
    // again.
    engine.evaluate(R"js(
        var received = [];
        var passwordFields = [];
        function element(text) {
            return {innerText: text, style: {visibility: 'visible'},
                    getClientRects: function () { return [{}]; }};
        }
        var document = {querySelectorAll: function (selector) {
            received.push(selector);
            if (selector === 'div[')
                throw new SyntaxError("Failed to execute 'querySelectorAll' on 'Document': "
                                      + "'div[' is not a valid selector.");
            if (selector === 'input[type=password]')
                return passwordFields;
            if (selector === 'li')
                return [element(' first  \n item '), element('b'), element('c')];
            if (selector === 'none')
                return [];
            return [element(selector)];
        }};
        function getComputedStyle(e) { return e.style; }
    )js");
    // The same selector is read as text and as a count to show the difference: li gives its first
    // element's text but a count of 3, and none gives no value as text but the value 0 as a count.
    const QList<Reading> readings{DomReading(ReadingKind::Text, "li"),
                                  DomReading(ReadingKind::Count, "li"),
                                  DomReading(ReadingKind::Text, "none"),
                                  DomReading(ReadingKind::Count, "none"),
                                  DomReading(ReadingKind::Text, "div["),
                                  DomReading(ReadingKind::Text, "</script>\"'\\\u2028x")};
    const QString script = DomReadScript(readings);

    QJSValue value = engine.evaluate(script);
    // The exception for div[ has to be caught inside the script. Uncaught, it would make the whole
    // evaluation an error and lose the other readings.
    QVERIFY2(!value.isError(), qPrintable(value.toString()));
    // The password query comes after those of the readings, and the selector that threw does not
    // stop it.
    QCOMPARE(engine.globalObject().property("received").toVariant().toStringList(),
             QStringList({"li", "li", "none", "none", "div[", "</script>\"'\\\u2028x",
                          "input[type=password]"}));
    // Starts as true, so the false expected below must have been written by the parser.
    bool passwordField = true;
    // Whitespace is folded: " first  \n item " becomes "first item". U+2028 counts as whitespace
    // too, which is why the last value has a plain space before the x. An error is the exception's
    // message without its type name.
    QCOMPARE(Described(ParseDomResults(value.toVariant(), readings, &passwordField)),
             QStringList({"V:first item/3", "V:3/3", "N/0", "V:0/0",
                          "E:Failed to execute 'querySelectorAll' on 'Document': 'div[' is not a "
                          "valid selector.",
                          "V:</script>\"'\\ x/1"}));
    QCOMPARE(passwordField, false);

    // A shown password field is told; a hidden one is not.
    engine.evaluate("passwordFields = [element('')];");
    ParseDomResults(engine.evaluate(script).toVariant(), readings, &passwordField);
    QCOMPARE(passwordField, true);
    // An element that is not laid out, as with display: none, has no client rects and so counts as
    // hidden.
    engine.evaluate("passwordFields = [element('')];"
                    "passwordFields[0].getClientRects = function () { return []; };");
    ParseDomResults(engine.evaluate(script).toVariant(), readings, &passwordField);
    QCOMPARE(passwordField, false);
    // A hidden visibility leaves the element its rects, so the script has to look at the computed
    // style as well.
    engine.evaluate(
        "passwordFields = [element('')]; passwordFields[0].style.visibility = 'hidden';");
    ParseDomResults(engine.evaluate(script).toVariant(), readings, &passwordField);
    QCOMPARE(passwordField, false);
#endif
}

void TestDomReading::results_data()
{
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<QString>("kinds"); // t: text, c: count
    QTest::addColumn<QStringList>("described");
    QTest::addColumn<bool>("passwordField");

    // All malformed answers share one message. When the answer as a whole has the wrong shape,
    // each reading gets it.
    const QString bad = "E:the page gave no readable answer to the reading script";
    // A count may come as an integer or as a double, as long as it is whole: 2 and 2.0 both give
    // 2.
    QTest::newRow("text and count") << Answer({Entry(2, "  Hello\n world "), Entry(2.0, "x")})
                                    << "tc" << QStringList{"V:Hello world/2", "V:2/2"} << false;
    QTest::newRow("nothing matched") << Answer({Entry(0, QVariant()), Entry(0, QVariant())}) << "tc"
                                     << QStringList{"N/0", "V:0/0"} << false;
    // A JSON null arrives as a QVariant holding a null pointer, not as an invalid QVariant like
    // the one in the row above. Both mean no text.
    QTest::newRow("text as JSON null")
        << Answer({Entry(1, QVariant::fromValue(nullptr))}) << "t" << QStringList{"N/1"} << false;
    // An error entry concerns its own reading alone: the next one keeps its value, and the
    // password flag is still taken.
    QTest::newRow("an invalid selector")
        << Answer({QVariantMap{{"error", "'div[' is not a valid selector"}}, Entry(1, "a")}, true)
        << "tt" << QStringList{"E:'div[' is not a valid selector", "V:a/1"} << true;
    // The parser cuts 1000 characters to 200 by itself, whatever limit the script was given.
    QTest::newRow("long text capped") << Answer({Entry(1, QString(1000, u'x'))}) << "t"
                                      << QStringList{"V:" + QString(200, u'x') + "/1"} << false;
    // Only a real boolean sets the flag. The wrong type does no harm to the reading.
    QTest::newRow("password field as text")
        << Answer({Entry(1, "a")}, "true") << "t" << QStringList{"V:a/1"} << false;

    QTest::newRow("no answer") << QVariant() << "tc" << QStringList{bad, bad} << false;
    QTest::newRow("a list, not the object")
        << QVariant(QVariantList{Entry(1, "a")}) << "t" << QStringList{bad} << false;
    // One entry for two readings spoils the whole answer: the entry is not used for the first
    // reading, and the flag, though true, is not taken either.
    QTest::newRow("too few entries")
        << Answer({Entry(1, "a")}, true) << "tc" << QStringList{bad, bad} << false;
    QTest::newRow("too many entries")
        << Answer({Entry(1, "a"), Entry(1, "b")}) << "t" << QStringList{bad} << false;
    QTest::newRow("count as text") << Answer({Entry("3", "a")}) << "c" << QStringList{bad} << false;
    QTest::newRow("negative count") << Answer({Entry(-1, "a")}) << "c" << QStringList{bad} << false;
    QTest::newRow("count not whole")
        << Answer({Entry(1.5, "a")}) << "c" << QStringList{bad} << false;
    // 1e300 is a whole number as a double, but no integer type could hold it.
    QTest::newRow("count too large")
        << Answer({Entry(1e300, "a")}) << "c" << QStringList{bad} << false;
    QTest::newRow("text as a number") << Answer({Entry(1, 7)}) << "t" << QStringList{bad} << false;
    QTest::newRow("error not text")
        << Answer({QVariantMap{{"error", 3}}}) << "t" << QStringList{bad} << false;
    QTest::newRow("entry not an object") << Answer({"a"}) << "t" << QStringList{bad} << false;
}

void TestDomReading::results()
{
    QFETCH(QVariant, result);
    QFETCH(QString, kinds);
    QFETCH(QStringList, described);
    QFETCH(bool, passwordField);
    QList<Reading> readings;
    for (const QChar kind : kinds)
        readings.append(DomReading(kind == u'c' ? ReadingKind::Count : ReadingKind::Text, "li"));
    // Starts as the opposite of what is expected, so a flag left unwritten fails the row.
    bool shown = !passwordField;
    QCOMPARE(Described(ParseDomResults(result, readings, &shown)), described);
    QCOMPARE(shown, passwordField);
}

// QJSEngine needs a QCoreApplication, which this macro makes without a window system.
QTEST_GUILESS_MAIN(TestDomReading)
#include "tst_domreading.moc"
