#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace kw::mkversion {

// The numeric part of a version block (VS_FIXEDFILEINFO).
struct FixedInfo
{
    quint32 fileVersionMS = 0, fileVersionLS = 0;
    quint32 productVersionMS = 0, productVersionLS = 0;
    quint32 fileFlagsMask = 0x3F;
    quint32 fileFlags = 0;
    quint32 fileOS = 0;
    quint32 fileType = 0;
    quint32 fileSubtype = 0;
};

struct StringTable
{
    QString key; // normally language and code page as eight hex digits
    QList<QPair<QString, QString>> strings;
};

// What a .version file describes. Absent parts are left out of the block, so
// blocks without a fixed part or without a translation list can be made too.
struct VersionDescription
{
    std::optional<FixedInfo> fixed;
    std::optional<QList<QPair<quint16, quint16>>> translations; // language, code page
    QList<StringTable> tables;
};

// Reads the text form:
//
//   # comment
//   [fixed]
//   FileVersion = 1.2.0.26
//   ProductVersion = 1.2.0.26
//   FileOS = 0x4
//   FileType = 0x1
//   [translation]
//   040C 04E4
//   [strings 040C04E4]
//   FileVersion = 1.2.0.26
//
// Numbers take a 0x prefix for hex; translation pairs are hex. On failure
// returns nothing and sets error to "line N: what".
std::optional<VersionDescription> ParseVersionDescription(const QString &text, QString *error);

} // namespace kw::mkversion
