/*
 * Builds the script that runs a list of selectors in a page, and turns its answer into one
 * ReadResult per reading. Entries are matched to readings by position alone, so DomReadScript and
 * ParseDomResults must be given the same list in the same order. A selector that throws fails only
 * its own reading, while an answer of the wrong shape fails them all.
 */
#include "notifier/profiles/domreading.h"

#include "locale/gettext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariantList>
#include <QVariantMap>

#include <cmath>
#include <limits>

namespace kwillwatch {

namespace {

// The text of a first match comes back cut to this many characters (spaces
// already collapsed): enough for the cap, however large the element.
constexpr int kTextLimit = 4 * MaxValueLength;

// The code is fixed; the only thing that varies is the JSON literal on the
// line after it (a line of its own: a newline in a JSON string is escaped),
// so no selector can become code.
constexpr char16_t kScriptCode[] = uR"((function (selectors, textLimit) {
    'use strict';
    var readings = selectors.map(function (selector) {
        try {
            var found = document.querySelectorAll(selector);
            var text = null;
            if (found.length) {
                var first = found[0];
                var raw = typeof first.innerText === 'string' ? first.innerText : first.textContent;
                text = String(raw || '').replace(/\s+/g, ' ').trim().slice(0, textLimit);
            }
            return {n: found.length, text: text};
        } catch (e) {
            return {error: String(e && e.message !== undefined ? e.message : e)};
        }
    });
    var passwordField = Array.prototype.some.call(
        document.querySelectorAll('input[type=password]'), function (field) {
            return field.getClientRects().length > 0 &&
                   getComputedStyle(field).visibility !== 'hidden';
        });
    return {readings: readings, passwordField: passwordField};
})";

// A missing text can be an invalid variant or one that holds nullptr; both count as null.
bool IsNull(const QVariant &value)
{
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

ReadResult Failure(const QString &error)
{
    ReadResult result;
    result.status = ReadResult::Error;
    result.error = error;
    return result;
}

// An empty return means the entry has the wrong shape, and the caller then gives up the whole
// answer. An error reported by the script is a well-formed entry and becomes a failed result for
// this reading alone.
std::optional<ReadResult> ParseEntry(const QVariant &entry, const Reading &reading)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = entry.toMap();
    if (const auto error = map.constFind(QStringLiteral("error")); error != map.constEnd()) {
        if (error->typeId() != QMetaType::QString)
            return std::nullopt;
        return Failure(CapValue(error->toString()));
    }
    const QVariant n = map.value(QStringLiteral("n"));
    const QVariant text = map.value(QStringLiteral("text"));
    if (!IsScriptNumber(n) || !(IsNull(text) || text.typeId() == QMetaType::QString))
        return std::nullopt;
    // The range is checked before the cast, since converting a double that does not fit an int is
    // undefined. NaN, -1 and 2.5 are all refused here.
    const double count = n.toDouble();
    if (!std::isfinite(count) || count < 0 || count > std::numeric_limits<int>::max() ||
        count != std::floor(count))
        return std::nullopt;

    ReadResult result;
    result.matches = static_cast<int>(count);
    // Zero matches is a proper value, "0", for a Count reading; for the other kinds the result
    // keeps its default status, with matches at 0.
    if (reading.kind == ReadingKind::Count) {
        result.status = ReadResult::Value;
        result.value = QString::number(result.matches);
    } else if (result.matches > 0 && !IsNull(text)) {
        result.status = ReadResult::Value;
        result.value = CapValue(text.toString());
    }
    return result;
}

} // namespace

QString DomReadScript(const QList<Reading> &domReadings)
{
    QJsonArray selectors;
    for (const Reading &reading : domReadings)
        selectors.append(reading.expression);
    QString literal = QString::fromUtf8(QJsonDocument(selectors).toJson(QJsonDocument::Compact));
    // JSON leaves these as they are; inside the strings they may only be
    // escaped, so that the literal stays one in any parser and no "</script>"
    // or line separator appears however the script is carried.
    literal.replace(u'<', QLatin1String("\\u003c"))
        .replace(u'>', QLatin1String("\\u003e"))
        .replace(QChar(0x2028), QLatin1String("\\u2028"))
        .replace(QChar(0x2029), QLatin1String("\\u2029"));
    // Closes the bracket opened before the function and calls it at once, so the object it returns
    // is the value of the whole script.
    return QString::fromUtf16(kScriptCode) + QStringLiteral("\n)(") + literal +
           QStringLiteral(", ") + QString::number(kTextLimit) + QStringLiteral(");");
}

// Tests the stored type rather than whether it converts, because QVariant would also turn a bool
// or a string such as "3" into a number.
bool IsScriptNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QList<ReadResult> ParseDomResults(const QVariant &result, const QList<Reading> &domReadings,
                                  bool *passwordField)
{
    // Cleared first, so that the failure return below leaves it false.
    if (passwordField)
        *passwordField = false;
    // A wrong type becomes an empty map or list, which then fails the size check unless no
    // readings were asked for.
    const QVariantMap map =
        result.typeId() == QMetaType::QVariantMap ? result.toMap() : QVariantMap();
    const QVariant readings = map.value(QStringLiteral("readings"));
    const QVariantList entries =
        readings.typeId() == QMetaType::QVariantList ? readings.toList() : QVariantList();

    QList<ReadResult> results;
    results.reserve(domReadings.size());
    if (entries.size() == domReadings.size()) {
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const std::optional<ReadResult> entry = ParseEntry(entries[i], domReadings[i]);
            if (!entry)
                break;
            results.append(*entry);
        }
    }
    // One malformed entry stops the loop and leaves the list short; every reading then gets the
    // same failure, so the caller still receives one result per reading.
    if (results.size() != domReadings.size()) {
        const ReadResult failure =
            Failure(_(QStringLiteral("the page gave no readable answer to the reading script")));
        return QList<ReadResult>(domReadings.size(), failure);
    }
    // Looked at only once all entries are accepted, and only a real bool counts.
    const QVariant shown = map.value(QStringLiteral("passwordField"));
    if (passwordField)
        *passwordField = shown.typeId() == QMetaType::Bool && shown.toBool();
    return results;
}

} // namespace kwillwatch
