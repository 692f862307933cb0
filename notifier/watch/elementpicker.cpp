/*
 * Puts the picker's script into web pages, builds the calls to it and turns its answers into
 * checked values. The script is read once from the resources and shared by the user script, which
 * injects it into new documents, and by calls that carry it along. PickerCall() only yields
 * JavaScript text; the caller has to run it in the user script's world, where the picker hangs on
 * the window object. ParsePick() then checks the type of what comes back.
 */
#include "notifier/watch/elementpicker.h"

#include "notifier/profiles/domreading.h"
#include "notifier/profiles/readings.h"

#include <QFile>
#include <QJsonDocument>
#include <QVariantMap>

#include <cmath>
#include <limits>

// Outside any namespace, as the resource's initialiser is declared there.
static void InitPickerResource()
{
    Q_INIT_RESOURCE(elementpicker);
}

namespace kwillwatch {

namespace {

std::optional<PickedSelector> ParseSelector(const QVariant &entry)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = entry.toMap();
    const QVariant selector = map.value(QStringLiteral("selector"));
    const QVariant count = map.value(QStringLiteral("count"));
    const QVariant value = map.value(QStringLiteral("value"));
    if (selector.typeId() != QMetaType::QString || value.typeId() != QMetaType::QString ||
        !IsScriptNumber(count))
        return std::nullopt;
    const double n = count.toDouble();
    // The range is tested before the cast below, because converting a double that does not fit an
    // int is undefined. A count of 3.0 becomes 3, while 2.5, -1, NaN and infinity are refused.
    if (!std::isfinite(n) || n < 0 || n > std::numeric_limits<int>::max() || n != std::floor(n))
        return std::nullopt;
    PickedSelector result;
    result.selector = selector.toString();
    result.count = static_cast<int>(n);
    // Only the value is capped: a shortened selector could match something else or nothing.
    result.value = CapValue(value.toString());
    if (result.selector.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace

QString ElementPickerSource()
{
    // Read on the first call and kept for the rest of the run. The resource has to be registered
    // before the file is opened.
    static const QString source = [] {
        InitPickerResource();
        QFile file(QStringLiteral(":/scripts/elementpicker.js"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the element picker's script is missing from the resources");
        return QString::fromUtf8(file.readAll());
    }();
    return source;
}

QWebEngineScript ElementPickerUserScript()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("kwillwatch-element-picker"));
    script.setSourceCode(ElementPickerSource());
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(PickerWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

QString PickerCall(const QString &method, const QJsonArray &arguments, bool withSource)
{
    QString literal = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
    // Inside JSON strings these may only be escaped: the literal stays one
    // in any parser.
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"))
        .replace(QChar(0x2029), QLatin1String("\\u2029"));
    // A JSON text from QJsonDocument is an array or an object, so the name travels in an array of
    // one and call[0] takes it out.
    const QString methodLiteral =
        QString::fromUtf8(QJsonDocument(QJsonArray{method}).toJson(QJsonDocument::Compact));
    // For method m and arguments [1,2] the text ends in })(["m"], [1,2]); and apply() hands 1 and
    // 2 over as separate arguments.
    return (withSource ? ElementPickerSource() + u'\n' : QString()) +
           QStringLiteral("(function (call, args) {\n"
                          "    var picker = window.__kwPicker;\n"
                          "    return picker ? picker[call[0]].apply(picker, args) : null;\n"
                          "})(") +
           methodLiteral + QStringLiteral(", ") + literal + QStringLiteral(");");
}

std::optional<PickedElement> ParsePick(const QVariant &description, const QString &pageUrl,
                                       const QString &pageTitle)
{
    if (description.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = description.toMap();
    const std::optional<PickedSelector> element =
        ParseSelector(map.value(QStringLiteral("element")));
    const std::optional<PickedSelector> kind =
        ParseSelector(map.value(QStringLiteral("firstOfKind")));
    if (!element || !kind)
        return std::nullopt;
    PickedElement pick;
    pick.pageUrl = pageUrl;
    pick.pageTitle = pageTitle;
    pick.element = *element;
    pick.firstOfKind = *kind;
    // Optional: a description without them is still a pick.
    if (const QVariant count = map.value(QStringLiteral("count")); count.isValid()) {
        // A malformed count refuses the whole pick, whereas a label or anchor of the wrong type is
        // merely left out.
        const std::optional<PickedSelector> counted = ParseSelector(count);
        if (!counted)
            return std::nullopt;
        pick.counted = *counted;
    }
    const QVariant label = map.value(QStringLiteral("label"));
    if (label.typeId() == QMetaType::QString)
        pick.label = CapValue(label.toString(), 40);
    const QVariant anchor = map.value(QStringLiteral("anchor"));
    // An overlong anchor is dropped whole, as a cut one would be a different expression.
    if (anchor.typeId() == QMetaType::QString && anchor.toString().size() <= 1000)
        pick.anchor = anchor.toString();
    return pick;
}

} // namespace kwillwatch
