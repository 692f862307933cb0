/*
 * Reads, checks and writes the JSON file of watch profiles. LoadProfiles gets the bytes from
 * ReadProfilesFile, which bounds their size, and hands them to ParseProfiles, which refuses the
 * whole file at its first fault. There ReadProfile checks the JSON types, then CheckProfile and
 * CheckName judge the values. FindFault runs those same two checks on profiles in memory, so
 * SaveProfiles writes only what they accept. A fault travels as a ProfileFault until message()
 * puts the file, profile and reading in front of it. Parsing does not fill in missing ids; GiveIds
 * is a separate step.
 */
#include "notifier/profiles/profilefile.h"

#include "locale/gettext.h"
#include "notifier/profiles/pcrepattern.h"
#include "notifier/profiles/readings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#include <array>
#include <cmath>
#include <utility>

namespace kwillwatch {

namespace {

// A name in a message is cut to this many characters.
constexpr int kNameInMessage = 60;

// The tables here serve both directions, ReadName when parsing and NameOf when writing. A value
// without a row would be written as an empty name, which ReadName then refuses.
constexpr std::array<std::pair<ReadingKind, QLatin1StringView>, 4> kKinds = {{
    {ReadingKind::Title, QLatin1StringView("title")},
    {ReadingKind::Text, QLatin1StringView("text")},
    {ReadingKind::Count, QLatin1StringView("count")},
    {ReadingKind::Source, QLatin1StringView("source")},
}};

constexpr std::array<std::pair<AlertRule, QLatin1StringView>, 8> kAlerts = {{
    {AlertRule::Changes, QLatin1StringView("changes")},
    {AlertRule::Up, QLatin1StringView("up")},
    {AlertRule::Down, QLatin1StringView("down")},
    {AlertRule::Above, QLatin1StringView("above")},
    {AlertRule::Below, QLatin1StringView("below")},
    {AlertRule::Lowest, QLatin1StringView("lowest")},
    {AlertRule::Highest, QLatin1StringView("highest")},
    {AlertRule::Contains, QLatin1StringView("contains")},
}};

// Asked when a reading is parsed, checked and written, so that "limit" is demanded, tested and
// saved for the same rules.
bool UsesLimit(AlertRule alert)
{
    return alert == AlertRule::Above || alert == AlertRule::Below;
}

// AbsentValue::Nothing has no row on purpose of the format: ProfilesToJson expresses it by leaving
// the key out.
constexpr std::array<std::pair<AbsentValue, QLatin1StringView>, 2> kAbsent = {{
    {AbsentValue::Zero, QLatin1StringView("zero")},
    {AbsentValue::None, QLatin1StringView("none")},
}};

template <typename T, size_t N>
QLatin1StringView NameOf(const std::array<std::pair<T, QLatin1StringView>, N> &names, T value)
{
    for (const auto &[v, name] : names) {
        if (v == value)
            return name;
    }
    return {};
}

QString Missing(QLatin1StringView key)
{
    return _(QStringLiteral("\"%1\" is missing")).arg(key);
}

QString Empty(QLatin1StringView key)
{
    return _(QStringLiteral("\"%1\" is empty")).arg(key);
}

QString NotWebAddress(QLatin1StringView key)
{
    return _(QStringLiteral("\"%1\" must be an http or https address")).arg(key);
}

QString TooLong(QLatin1StringView key, qsizetype max)
{
    return _(QStringLiteral("\"%1\" is longer than %2 characters")).arg(key, QString::number(max));
}

// A null counts as a missing key, so {"wait": null} keeps the default just as {} does.
bool Absent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

// The readers below leave *out as it is when the key is absent (or null) and
// return what is wrong with the value otherwise; the rules on the values
// themselves are FindFault's.
QString ReadText(const QJsonObject &object, QLatin1StringView key, QString *out)
{
    const QJsonValue value = object.value(key);
    if (Absent(value))
        return {};
    if (!value.isString())
        return _(QStringLiteral("\"%1\" must be text")).arg(key);
    *out = value.toString();
    return {};
}

QString ReadTextList(const QJsonObject &object, QLatin1StringView key, QStringList *out)
{
    const QJsonValue value = object.value(key);
    if (Absent(value))
        return {};
    const QString wrong = _(QStringLiteral("\"%1\" must be a list of texts")).arg(key);
    if (!value.isArray())
        return wrong;
    // Collected aside, so that a wrong item late in the list leaves *out untouched.
    QStringList texts;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return wrong;
        texts.append(item.toString());
    }
    *out = texts;
    return {};
}

QString ReadWhole(const QJsonObject &object, QLatin1StringView key, int min, int max, int *out)
{
    const QJsonValue value = object.value(key);
    if (Absent(value))
        return {};
    // JSON has a single number type, so with a range of 1 to 10 both 5 and 5.0 pass, while 5.5
    // differs from its floor and 11 is out of range. The range is tested before the cast below,
    // because casting a double that does not fit an int is undefined.
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || number != std::floor(number) || number < min || number > max)
        return _(QStringLiteral("\"%1\" must be a whole number from %2 to %3"))
            .arg(key, QString::number(min), QString::number(max));
    *out = static_cast<int>(number);
    return {};
}

QString ReadJsonNumber(const QJsonObject &object, QLatin1StringView key, double *out)
{
    const QJsonValue value = object.value(key);
    if (Absent(value))
        return {};
    if (!value.isDouble())
        return _(QStringLiteral("\"%1\" must be a number")).arg(key);
    *out = value.toDouble();
    return {};
}

QString ReadBool(const QJsonObject &object, QLatin1StringView key, bool *out)
{
    const QJsonValue value = object.value(key);
    if (Absent(value))
        return {};
    if (!value.isBool())
        return _(QStringLiteral("\"%1\" must be true or false")).arg(key);
    *out = value.toBool();
    return {};
}

// Names match exactly, case included: "Title" is refused where "title" is known. The caller passes
// the message, since it lists the names that are allowed; a value that is not text gets the same
// one.
template <typename T, size_t N>
QString ReadName(const QJsonObject &object, QLatin1StringView key,
                 const std::array<std::pair<T, QLatin1StringView>, N> &names, QString wrong, T *out)
{
    const QJsonValue value = object.value(key);
    if (Absent(value))
        return {};
    for (const auto &[v, name] : names) {
        if (value.isString() && value.toString() == name) {
            *out = v;
            return {};
        }
    }
    return wrong;
}

QString ReadReading(const QJsonObject &object, Reading *reading)
{
    // The braced list is built in full before the loop starts, so all these readers run, in the
    // order written, and the first message that is not empty wins. On a fault *reading may
    // therefore be partly filled, and the caller must not use it.
    for (const QString &wrong : {
             ReadText(object, QLatin1StringView("label"), &reading->label),
             ReadName(object, QLatin1StringView("kind"), kKinds,
                      _(QStringLiteral("\"kind\" must be title, text, count or source")),
                      &reading->kind),
             ReadText(object, QLatin1StringView("expression"), &reading->expression),
             ReadText(object, QLatin1StringView("template"), &reading->valueTemplate),
             ReadName(object, QLatin1StringView("alert"), kAlerts,
                      _(QStringLiteral("\"alert\" must be changes, up, down, above, below, "
                                       "lowest, highest or contains")),
                      &reading->alert),
             ReadTextList(object, QLatin1StringView("quiet"), &reading->quiet),
             ReadName(object, QLatin1StringView("absent"), kAbsent,
                      _(QStringLiteral("\"absent\" must be zero or none")), &reading->absent),
             ReadJsonNumber(object, QLatin1StringView("limit"), &reading->limit),
             ReadText(object, QLatin1StringView("text"), &reading->text),
         }) {
        if (!wrong.isEmpty())
            return wrong;
    }
    // No kind is taken for granted: the same text means different things.
    if (Absent(object.value(QLatin1StringView("kind"))))
        return Missing(QLatin1StringView("kind"));
    // A limit of 0 is a limit too: only the key tells that one was given.
    if (UsesLimit(reading->alert) && Absent(object.value(QLatin1StringView("limit"))))
        return Missing(QLatin1StringView("limit"));
    // What the condition does not use is not kept, so that the reading reads
    // back as it is written.
    if (!UsesLimit(reading->alert))
        reading->limit = 0;
    if (reading->alert != AlertRule::Contains)
        reading->text.clear();
    return {};
}

// Reads one profile; the fault, if any, is in *fault.
WatchProfile ReadProfile(const QJsonObject &object, ProfileFault *fault)
{
    // Checks types, plus the ranges of interval and wait; the other rules on values wait for
    // CheckProfile. On a fault the profile comes back incomplete, so the caller has to look at
    // fault->what before using it.
    WatchProfile profile;
    // The name first, so that a later fault can name the profile.
    fault->what = ReadText(object, QLatin1StringView("name"), &profile.name);
    if (!fault->what.isEmpty())
        return profile;
    fault->name = profile.name;
    // As in ReadReading, the whole list is evaluated first and the earliest fault in it is the one
    // reported.
    for (const QString &wrong : {
             ReadText(object, QLatin1StringView("id"), &profile.id),
             ReadText(object, QLatin1StringView("address"), &profile.address),
             ReadTextList(object, QLatin1StringView("pages"), &profile.pages),
             ReadText(object, QLatin1StringView("signIn"), &profile.signIn),
             ReadText(object, QLatin1StringView("anchor"), &profile.anchor),
             ReadWhole(object, QLatin1StringView("interval"), WatchProfile::MinInterval,
                       WatchProfile::MaxInterval, &profile.interval),
             ReadWhole(object, QLatin1StringView("wait"), WatchProfile::MinWait,
                       WatchProfile::MaxWait, &profile.wait),
             ReadBool(object, QLatin1StringView("enabled"), &profile.enabled),
         }) {
        if (!wrong.isEmpty()) {
            fault->what = wrong;
            return profile;
        }
    }
    const QJsonValue readings = object.value(QLatin1StringView("readings"));
    if (!Absent(readings) && !readings.isArray()) {
        fault->what = _(QStringLiteral("\"readings\" must be a list"));
        return profile;
    }
    // A missing list becomes an empty one here, and the number of readings is then judged by
    // CheckProfile.
    const QJsonArray list = readings.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Set before the reading is looked at, so that a fault found in it carries its number.
        // Numbers shown to people start at 1: index 0 is reading 1.
        fault->reading = static_cast<int>(i + 1);
        if (!list[i].isObject()) {
            fault->what = _(QStringLiteral("a reading must be an object: { ... }"));
            return profile;
        }
        Reading reading;
        fault->what = ReadReading(list[i].toObject(), &reading);
        if (!fault->what.isEmpty())
            return profile;
        profile.readings.append(reading);
        // Past the most a profile may have, the count is the fault.
        if (profile.readings.size() > WatchProfile::MaxReadings)
            break;
    }
    // In message() 0 stands for the profile as a whole.
    fault->reading = 0;
    return profile;
}

// Blank required text has two messages: an empty string, which is also what an absent key leaves
// behind, is "missing", while "  " is "empty". The length is counted in UTF-16 units, so a
// character outside the basic plane, such as an emoji, counts as two.
QString CheckText(const QString &text, QLatin1StringView key, bool required, qsizetype max)
{
    if (required && text.trimmed().isEmpty())
        return text.isEmpty() ? Missing(key) : Empty(key);
    if (!QStringView(text).isValidUtf16())
        return _(QStringLiteral("\"%1\" is not valid Unicode text")).arg(key);
    if (text.size() > max)
        return TooLong(key, max);
    return {};
}

// Returns the first fault as text, or an empty string. The cheap checks on length and encoding
// come first, so an overlong expression is refused before it reaches the pattern compiler.
QString CheckReading(const Reading &reading)
{
    for (const QString &wrong :
         {CheckText(reading.label, QLatin1StringView("label"), true, WatchProfile::MaxLabelLength),
          CheckText(reading.expression, QLatin1StringView("expression"), true,
                    WatchProfile::MaxExpressionLength),
          CheckText(reading.valueTemplate, QLatin1StringView("template"), false,
                    WatchProfile::MaxExpressionLength)}) {
        if (!wrong.isEmpty())
            return wrong;
    }
    // Not required to hold anything: an empty quiet value passes.
    for (const QString &value : reading.quiet) {
        if (const QString wrong =
                CheckText(value, QLatin1StringView("quiet"), false, WatchProfile::MaxQuietLength);
            !wrong.isEmpty())
            return wrong;
    }
    // The JSON reader yields finite numbers, but a profile built in memory may hold NaN or
    // infinity, and ProfilesToJson would write those as nan or inf, which is not JSON.
    if (UsesLimit(reading.alert) && !std::isfinite(reading.limit))
        return _(QStringLiteral("\"%1\" must be a number")).arg(QLatin1StringView("limit"));
    if (reading.alert == AlertRule::Contains) {
        if (const QString wrong = CheckText(reading.text, QLatin1StringView("text"), true,
                                            WatchProfile::MaxQuietLength);
            !wrong.isEmpty())
            return wrong;
    }
    // Without a pattern the expression has been checked for presence, encoding and length, and
    // nothing here judges its syntax.
    if (!reading.isPattern()) {
        if (!reading.valueTemplate.isEmpty())
            return _(QStringLiteral("\"template\" is only for title and source readings"));
        return {};
    }
    PatternError error;
    // Compiled just for this check and dropped on return; what is needed from it is the error or
    // the number of groups.
    const std::optional<PcrePattern> pattern = PcrePattern::compile(reading.expression, &error);
    if (!pattern)
        return error.text();
    // Catches a template that no match could fill: the pattern (\d+)-(\d+) has 2 groups, so a
    // template whose highest group is 3 is refused, with 3 in the message.
    if (const int group = HighestTemplateGroup(reading.valueTemplate);
        group > pattern->captureCount())
        return _(QStringLiteral("the template uses group %1, which the pattern does not have"))
            .arg(group);
    return {};
}

// Tests one profile by itself and returns its first fault; clashes between profiles are left to
// CheckName. The number is the profile's place in the list, counted from 1, and serves the message
// alone.
std::optional<ProfileFault> CheckProfile(const WatchProfile &profile, int number)
{
    ProfileFault fault;
    fault.profile = number;
    fault.name = profile.name;
    // Stores the text and tells whether it is a fault. In the || chains below, the first failing
    // check therefore stops the chain with its own message left in fault.what.
    auto found = [&](const QString &what) {
        fault.what = what;
        return !what.isEmpty();
    };
    if (found(CheckText(profile.name, QLatin1StringView("name"), true,
                        WatchProfile::MaxNameLength)) ||
        found(CheckText(profile.id, QLatin1StringView("id"), false, WatchProfile::MaxIdLength)) ||
        found(CheckText(profile.address, QLatin1StringView("address"), true,
                        WatchProfile::MaxAddressLength)))
        return fault;
    for (const QString &page : profile.pages) {
        if (found(
                CheckText(page, QLatin1StringView("pages"), false, WatchProfile::MaxAddressLength)))
            return fault;
    }
    if (found(CheckText(profile.signIn, QLatin1StringView("signIn"), false,
                        WatchProfile::MaxAddressLength)))
        return fault;
    if (!IsWebAddress(profile.address) && found(NotWebAddress(QLatin1StringView("address"))))
        return fault;
    // A second pass, so that encoding and length are settled for the address, the pages and signIn
    // before their form is judged. An empty entry in pages is judged like the others, whereas an
    // empty signIn means there is none and is skipped.
    for (const QString &page : profile.pages) {
        if (!IsWebAddress(page) &&
            found(_(QStringLiteral("\"pages\" must hold http or https addresses"))))
            return fault;
    }
    if (!profile.signIn.isEmpty() && !IsWebAddress(profile.signIn) &&
        found(NotWebAddress(QLatin1StringView("signIn"))))
        return fault;
    if (found(CheckText(profile.anchor, QLatin1StringView("anchor"), false,
                        WatchProfile::MaxExpressionLength)))
        return fault;
    // ReadWhole has already held values from a file to these ranges; this covers profiles that
    // reach FindFault from memory.
    if (profile.interval < WatchProfile::MinInterval ||
        profile.interval > WatchProfile::MaxInterval || profile.wait < WatchProfile::MinWait ||
        profile.wait > WatchProfile::MaxWait) {
        // One message serves both fields. When both are out of range, interval is the one
        // reported.
        const bool interval = profile.interval < WatchProfile::MinInterval ||
                              profile.interval > WatchProfile::MaxInterval;
        fault.what =
            _(QStringLiteral("\"%1\" must be a whole number from %2 to %3"))
                .arg(interval ? QStringLiteral("interval") : QStringLiteral("wait"),
                     QString::number(interval ? WatchProfile::MinInterval : WatchProfile::MinWait),
                     QString::number(interval ? WatchProfile::MaxInterval : WatchProfile::MaxWait));
        return fault;
    }
    // Tested before the readings themselves, so with too many of them the count is reported and
    // not a fault inside one.
    if (profile.readings.size() < WatchProfile::MinReadings ||
        profile.readings.size() > WatchProfile::MaxReadings) {
        fault.what = _(QStringLiteral("a profile needs from %1 to %2 readings"))
                         .arg(QString::number(WatchProfile::MinReadings),
                              QString::number(WatchProfile::MaxReadings));
        return fault;
    }
    for (qsizetype i = 0; i < profile.readings.size(); ++i) {
        if (found(CheckReading(profile.readings[i]))) {
            fault.reading = static_cast<int>(i + 1);
            return fault;
        }
    }
    return std::nullopt;
}

// Names seen so far, with the number of their profile.
using NamesSeen = QHash<QString, int>;

// Names are compared exactly, so "News" and "news" may stand side by side. The fault lands on the
// later profile and points to the first: with "News" at 1 and 3, profile 3 is told that profile 1
// has the name. It runs after CheckProfile, so a blank name is reported as such and not as a
// duplicate.
std::optional<ProfileFault> CheckName(const WatchProfile &profile, int number, NamesSeen *seen)
{
    const auto earlier = seen->constFind(profile.name);
    if (earlier == seen->cend()) {
        seen->insert(profile.name, number);
        return std::nullopt;
    }
    ProfileFault fault;
    fault.profile = number;
    fault.name = profile.name;
    fault.what = _(QStringLiteral("the name is already used by profile %1")).arg(*earlier);
    return fault;
}

// The result carries the error without profiles, so those parsed before the fault are dropped too
// and no caller gets part of a file.
ProfilesParse Refused(const ProfileFault &fault, const QString &fileName)
{
    ProfilesParse parse;
    parse.error = fault.message(fileName);
    return parse;
}

// For faults of the file itself, which belong to no profile or reading.
ProfileFault FileFault(const QString &what)
{
    ProfileFault fault;
    fault.what = what;
    return fault;
}

QString JsonText(const QString &text)
{
    // A QJsonDocument holds an array or an object, not a bare string, so the text is wrapped in an
    // array to get Qt's escaping and the brackets are cut off again: a"b becomes ["a\"b"], 8
    // bytes, of which the middle 6 are kept.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString JsonTextList(const QStringList &texts)
{
    QStringList items;
    for (const QString &text : texts)
        items.append(JsonText(text));
    return u'[' + items.join(QStringLiteral(", ")) + u']';
}

} // namespace

// The strings go into one arg() call, which replaces the markers in a single pass. Chained calls
// would treat a "%2" inside a profile's name as a marker and garble the message.
QString ProfileFault::message(const QString &fileName) const
{
    const QString shownName = CapValue(name, kNameInMessage);
    if (profile == 0)
        return _(QStringLiteral("%1: %2")).arg(fileName, what);
    const QString p = QString::number(profile), r = QString::number(reading);
    if (reading == 0) {
        return shownName.isEmpty()
                   ? _(QStringLiteral("%1: profile %2: %3")).arg(fileName, p, what)
                   : _(QStringLiteral("%1: profile %2 (%3): %4")).arg(fileName, p, shownName, what);
    }
    return shownName.isEmpty()
               ? _(QStringLiteral("%1: profile %2, reading %3: %4")).arg(fileName, p, r, what)
               : _(QStringLiteral("%1: profile %2 (%3), reading %4: %5"))
                     .arg(fileName, p, shownName, r, what);
}

// Goes profile by profile in the same order as ParseProfiles, so the same list gives the same
// first fault whether it comes from memory or from a file.
std::optional<ProfileFault> FindFault(const QList<WatchProfile> &profiles)
{
    NamesSeen seen;
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        // The checks number profiles from 1, hence i + 1.
        if (auto fault = CheckProfile(profiles[i], static_cast<int>(i + 1)))
            return fault;
        if (auto fault = CheckName(profiles[i], static_cast<int>(i + 1), &seen))
            return fault;
    }
    return std::nullopt;
}

ProfilesParse ParseProfiles(const QByteArray &json, const QString &fileName)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return Refused(
            FileFault(_(QStringLiteral("this is not JSON: %1 at offset %2"))
                          .arg(parseError.errorString(), QString::number(parseError.offset))),
            fileName);
    if (!document.isObject())
        return Refused(FileFault(_(QStringLiteral("this is not a profiles file"))), fileName);
    const QJsonObject root = document.object();

    const QJsonValue format = root.value(QLatin1StringView("format"));
    if (Absent(format))
        return Refused(FileFault(Missing(QLatin1StringView("format"))), fileName);
    if (format.toDouble() != ProfilesFormat) {
        if (format.isDouble() && format.toDouble() > ProfilesFormat)
            return Refused(FileFault(_(QStringLiteral("this file is of a later format (%1) than "
                                                      "this Kwillwatch reads"))
                                         .arg(format.toDouble())),
                           fileName);
        return Refused(FileFault(_(QStringLiteral("\"format\" must be 1"))), fileName);
    }

    // The key may be left out: {"format": 1} is a valid file without profiles.
    const QJsonValue list = root.value(QLatin1StringView("profiles"));
    if (!Absent(list) && !list.isArray())
        return Refused(FileFault(_(QStringLiteral("\"profiles\" must be a list"))), fileName);
    const QJsonArray items = list.toArray();
    ProfilesParse parse;
    NamesSeen seen;
    for (qsizetype i = 0; i < items.size(); ++i) {
        ProfileFault fault;
        fault.profile = static_cast<int>(i + 1);
        if (!items[i].isObject()) {
            fault.what = _(QStringLiteral("a profile must be an object: { ... }"));
            return Refused(fault, fileName);
        }
        // The profile is appended even when reading it failed; the test of fault.what right after
        // discards the whole result in that case.
        parse.profiles.append(ReadProfile(items[i].toObject(), &fault));
        if (!fault.what.isEmpty())
            return Refused(fault, fileName);
        // Runs once the types hold, and before CheckName, which enters the name in seen.
        if (auto wrong = CheckProfile(parse.profiles.last(), fault.profile))
            return Refused(*wrong, fileName);
        if (auto wrong = CheckName(parse.profiles.last(), fault.profile, &seen))
            return Refused(*wrong, fileName);
    }
    return parse;
}

// Has three outcomes: no file (exists is false and there is no error), a refusal (exists is true,
// with an error and no content), or the content. Callers have to tell the first two apart, since
// both come without content.
ProfilesFileRead ReadProfilesFile(const QString &path)
{
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    ProfilesFileRead read;
    // Clears the content as well, so that a file found too large after reading hands nothing on.
    const auto refuse = [&](const QString &what) {
        read.error = FileFault(what).message(fileName);
        read.content.clear();
        return read;
    };
    // A link counts as what it leads to; a dangling one as no file.
    if (!info.exists())
        return read;
    read.exists = true;
    const QString tooLarge = _(QStringLiteral("the file is larger than %1 MB, the most this "
                                              "Kwillwatch reads"))
                                 .arg(MaxProfilesFileSize / (1024 * 1024));
    // Checked before opening: a pipe or a device would block the open or
    // never end (a link to /dev/zero).
    if (!info.isFile())
        return refuse(_(QStringLiteral("this is not a regular file")));
    // Spares reading a file that is already known to be too large; the limit is enforced again on
    // what is really read.
    if (info.size() > MaxProfilesFileSize)
        return refuse(tooLarge);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(_(QStringLiteral("the file cannot be read: %1")).arg(file.errorString()));
    // Replaced between the look and the open.
    if (file.isSequential())
        return refuse(_(QStringLiteral("this is not a regular file")));
    // One byte more than allowed is asked for: getting it shows that the file outgrew the limit
    // after its size was looked at, and memory stays bounded however large it has become.
    read.content = file.read(MaxProfilesFileSize + 1);
    if (read.content.size() > MaxProfilesFileSize)
        return refuse(tooLarge);
    return read;
}

// A missing file gives an empty result without an error, the same as a file that lists no
// profiles; a file that exists but is refused gives the error.
ProfilesParse LoadProfiles(const QString &path)
{
    const ProfilesFileRead read = ReadProfilesFile(path);
    if (!read.ok()) {
        ProfilesParse parse;
        parse.error = read.error;
        return parse;
    }
    if (!read.exists)
        return {};
    return ParseProfiles(read.content, QFileInfo(path).fileName());
}

// Expects profiles that passed FindFault: nothing is checked here. Optional keys are left out when
// they hold nothing, which the readers take as absent.
QByteArray ProfilesToJson(const QList<WatchProfile> &profiles)
{
    // Written by hand to keep the keys in the order people read them.
    auto key = [](QLatin1StringView name, const QString &value) {
        return u'"' + QString(name) + QStringLiteral("\": ") + value;
    };
    // For names from the tables above, which need no escaping; text from a profile has to go
    // through JsonText.
    auto quoted = [](QLatin1StringView name) { return u'"' + QString(name) + u'"'; };
    QStringList written;
    for (const WatchProfile &p : profiles) {
        QStringList fields;
        fields << key(QLatin1StringView("name"), JsonText(p.name));
        if (!p.id.isEmpty())
            fields << key(QLatin1StringView("id"), JsonText(p.id));
        fields << key(QLatin1StringView("address"), JsonText(p.address));
        if (!p.pages.isEmpty())
            fields << key(QLatin1StringView("pages"), JsonTextList(p.pages));
        if (!p.signIn.isEmpty())
            fields << key(QLatin1StringView("signIn"), JsonText(p.signIn));
        if (!p.anchor.isEmpty())
            fields << key(QLatin1StringView("anchor"), JsonText(p.anchor));
        fields << key(QLatin1StringView("interval"), QString::number(p.interval))
               << key(QLatin1StringView("wait"), QString::number(p.wait))
               << key(QLatin1StringView("enabled"),
                      p.enabled ? QStringLiteral("true") : QStringLiteral("false"));
        QStringList readings;
        for (const Reading &r : p.readings) {
            QStringList keys;
            keys << key(QLatin1StringView("label"), JsonText(r.label))
                 << key(QLatin1StringView("kind"), quoted(NameOf(kKinds, r.kind)))
                 << key(QLatin1StringView("expression"), JsonText(r.expression));
            if (!r.valueTemplate.isEmpty())
                keys << key(QLatin1StringView("template"), JsonText(r.valueTemplate));
            keys << key(QLatin1StringView("alert"), quoted(NameOf(kAlerts, r.alert)));
            // Written for the rules that use it, as ReadReading sets it to 0 for the rest. The
            // shortest form is the fewest digits that read back as the same double: 0.1 stays 0.1
            // and does not become 0.10000000000000001.
            if (UsesLimit(r.alert))
                keys << key(QLatin1StringView("limit"),
                            QString::number(r.limit, 'g', QLocale::FloatingPointShortest));
            if (r.alert == AlertRule::Contains)
                keys << key(QLatin1StringView("text"), JsonText(r.text));
            if (!r.quiet.isEmpty())
                keys << key(QLatin1StringView("quiet"), JsonTextList(r.quiet));
            if (r.absent != AbsentValue::Nothing)
                keys << key(QLatin1StringView("absent"), quoted(NameOf(kAbsent, r.absent)));
            readings << QStringLiteral("                { ") + keys.join(QStringLiteral(", ")) +
                            QStringLiteral(" }");
        }
        fields << key(QLatin1StringView("readings"), QStringLiteral("[\n") +
                                                         readings.join(QStringLiteral(",\n")) +
                                                         QStringLiteral("\n            ]"));
        written << QStringLiteral("        {\n            ") +
                       fields.join(QStringLiteral(",\n            ")) +
                       QStringLiteral("\n        }");
    }
    const QString list = written.isEmpty()
                             ? QStringLiteral("[]")
                             : QStringLiteral("[\n") + written.join(QStringLiteral(",\n")) +
                                   QStringLiteral("\n    ]");
    // arg() is applied to the fixed head before the list is joined on. Applied to the whole, it
    // would also replace a "%1" that occurs in a profile's own text.
    return (QStringLiteral("{\n    \"format\": %1,\n    \"profiles\": ").arg(ProfilesFormat) +
            list + QStringLiteral("\n}\n"))
        .toUtf8();
}

// Leaves each profile with an id that is not empty and that no other in the list has. It goes
// through the list once, in order: the first holder of an id keeps it, and a later one with the
// same id gets a new one.
void GiveIds(QList<WatchProfile> *profiles, IdSource source)
{
    QSet<QString> taken;
    for (WatchProfile &p : *profiles) {
        if (!p.id.isEmpty() && !taken.contains(p.id)) {
            taken.insert(p.id);
            continue;
        }
        if (source == IdSource::FromName) {
            // The same name gives the same id at every start, so what is kept
            // about a profile follows it until a save writes its id.
            const QByteArray hash =
                QCryptographicHash::hash(p.name.toUtf8(), QCryptographicHash::Sha1).toHex();
            // The id is the prefix and 16 hex digits, 18 characters in all. The prefix keeps it
            // apart from the UUIDs below, which begin with a hex digit.
            p.id = QStringLiteral("n-") + QString::fromLatin1(hash.left(16));
        }
        // Skipped when the id from the name is free. It draws a random id for the other source,
        // and also when two profiles share a name and so a hash, which can happen because names
        // are not checked here.
        while (p.id.isEmpty() || taken.contains(p.id))
            p.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        taken.insert(p.id);
    }
}

// Both refusals come before the disk is touched, so the file already at the path stays as it was.
// The caller may pass a null error when it needs just the outcome.
bool SaveProfiles(const QString &path, const QList<WatchProfile> &profiles, QString *error)
{
    if (const auto fault = FindFault(profiles)) {
        if (error)
            *error = fault->message(QFileInfo(path).fileName());
        return false;
    }
    const QByteArray content = ProfilesToJson(profiles);
    // Never a file that would be refused when read back.
    if (content.size() > MaxProfilesFileSize) {
        if (error)
            *error = FileFault(_(QStringLiteral("the profiles would make the file larger than "
                                                "%1 MB, the most this Kwillwatch reads"))
                                   .arg(MaxProfilesFileSize / (1024 * 1024)))
                         .message(QFileInfo(path).fileName());
        return false;
    }
    // The result is not looked at: if the folder could not be made, opening the file in
    // SaveWholeFile fails and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return SaveWholeFile(path, content, error);
}

bool SaveWholeFile(const QString &path, const QByteArray &content, QString *error)
{
    // QSaveFile writes to a temporary file, and commit() puts it in place of the old one. The
    // conditions below run in order and stop at the first failure, so after a failed open or a
    // short write commit() is not reached, the temporary file is discarded and the old content
    // remains.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        if (error)
            *error = _(QStringLiteral("Unable to save %1: %2")).arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace kwillwatch
