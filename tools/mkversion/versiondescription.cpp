/*
 * Parses the text form of a version description line by line, with the current section as the
 * state between lines. A header selects the section and creates its part of the result, and the
 * lines after it fill that part, so a header has to come before its values. The first failure ends
 * the parse: it becomes a message with its line number, and the partial result is dropped.
 */
#include "versiondescription.h"

#include <QStringList>

namespace kw::mkversion {

namespace {

// Base 0 lets the prefix choose: 0x3F is hex, 10 is decimal, and a leading zero means octal, so
// 010 reads as 8.
std::optional<quint32> parseNumber(const QString &text)
{
    bool ok = false;
    const quint32 value = text.toUInt(&ok, 0);
    return ok ? std::optional(value) : std::nullopt;
}

// Parsed as 32 bits first, so that a value too large for a word is refused and not cut: 040C gives
// 0x040C, 10000 fails.
std::optional<quint16> parseHexWord(const QString &text)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    if (!ok || value > 0xFFFF)
        return std::nullopt;
    return quint16(value);
}

// "a.b.c.d" as the two 32-bit halves of a fixed version.
bool parseVersion(const QString &text, quint32 &ms, quint32 &ls)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint16 words[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 10);
        if (!ok || value > 0xFFFF)
            return false;
        words[i] = quint16(value);
    }
    ms = quint32(words[0]) << 16 | words[1];
    ls = quint32(words[2]) << 16 | words[3];
    return true;
}

// False stands for an unknown key as well as for a bad value; the caller reports both alike. Key
// names are case-sensitive, and a repeated key overwrites the earlier value.
bool setFixed(FixedInfo &fixed, const QString &key, const QString &value)
{
    if (key == QLatin1String("FileVersion"))
        return parseVersion(value, fixed.fileVersionMS, fixed.fileVersionLS);
    if (key == QLatin1String("ProductVersion"))
        return parseVersion(value, fixed.productVersionMS, fixed.productVersionLS);

    quint32 *field = nullptr;
    if (key == QLatin1String("FileFlagsMask"))
        field = &fixed.fileFlagsMask;
    else if (key == QLatin1String("FileFlags"))
        field = &fixed.fileFlags;
    else if (key == QLatin1String("FileOS"))
        field = &fixed.fileOS;
    else if (key == QLatin1String("FileType"))
        field = &fixed.fileType;
    else if (key == QLatin1String("FileSubtype"))
        field = &fixed.fileSubtype;
    if (!field)
        return false;
    const auto number = parseNumber(value);
    if (!number)
        return false;
    *field = *number;
    return true;
}

} // namespace

std::optional<VersionDescription> ParseVersionDescription(const QString &text, QString *error)
{
    enum class Section
    {
        None,
        Fixed,
        Translation,
        Strings
    };
    Section section = Section::None;
    VersionDescription description;
    const QStringList lines = text.split(QLatin1Char('\n'));

    auto fail = [&](int index, const QString &what) -> std::optional<VersionDescription> {
        if (error)
            *error = QStringLiteral("line %1: %2").arg(index + 1).arg(what);
        return std::nullopt;
    };

    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also removes the carriage return of CRLF files. A # starts a comment only as
        // the first character, so one inside a value is kept.
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;

        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(i, QStringLiteral("unclosed section header"));
            const QString name = line.mid(1, line.size() - 2).trimmed();
            if (name == QLatin1String("fixed")) {
                if (description.fixed)
                    return fail(i, QStringLiteral("second [fixed] section"));
                description.fixed.emplace();
                section = Section::Fixed;
            } else if (name == QLatin1String("translation")) {
                if (description.translations)
                    return fail(i, QStringLiteral("second [translation] section"));
                description.translations.emplace();
                section = Section::Translation;
            } else if (name.startsWith(QLatin1String("strings "))) {
                // Skips the 8 characters of "strings ", so [strings 040C04E4] has the key
                // 040C04E4. A repeated key is not refused: it adds a second table.
                const QString key = name.mid(8).trimmed();
                if (key.isEmpty())
                    return fail(i, QStringLiteral("string table without a key"));
                description.tables.append(StringTable{key, {}});
                section = Section::Strings;
            } else {
                return fail(i, QStringLiteral("unknown section [%1]").arg(name));
            }
            continue;
        }

        // Pairs have no equals sign, so they must be handled before the key = value split.
        if (section == Section::Translation) {
            const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const auto language = words.size() == 2 ? parseHexWord(words[0]) : std::nullopt;
            const auto codePage = words.size() == 2 ? parseHexWord(words[1]) : std::nullopt;
            if (!language || !codePage)
                return fail(i, QStringLiteral("expected a language and a code page in hex"));
            description.translations->append({*language, *codePage});
            continue;
        }

        // Splits at the first equals sign, so a = b=c has the value b=c. An empty value is
        // accepted for strings.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            return fail(i, QStringLiteral("expected key = value"));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key.isEmpty())
            return fail(i, QStringLiteral("empty key"));

        switch (section) {
        case Section::None:
            return fail(i, QStringLiteral("value outside a section"));
        case Section::Fixed:
            if (!setFixed(*description.fixed, key, value))
                return fail(i, QStringLiteral("bad fixed value %1").arg(key));
            break;
        case Section::Strings:
            // last() is valid here because entering the Strings section appends a table first.
            description.tables.last().strings.append({key, value});
            break;
        case Section::Translation:
            break;
        }
    }
    return description;
}

} // namespace kw::mkversion
