/*
 * Reads an executable's version block into memory and copies its numbers and texts into a
 * TFileVersionInfo. The block is loaded once; the fixed part then gives the four numbers, and each
 * text is looked up by a path built from the block's own translation entry. The two halves fail
 * independently, so a block without a usable fixed part can still yield strings.
 */
#include "notifier/update/versioninfo.h"

#include "platform/module.h"
#include "platform/versionresource.h"

#include <QByteArray>
#include <QtEndian>

namespace kwillwatch {

namespace {

// VS_FIXEDFILEINFO: signature, structure version, then the file version's
// most and least significant halves.
constexpr quint32 FixedInfoSignature = 0xFEEF04BD;
// Thirteen 32-bit fields, 52 bytes; checking for this size up front covers the reads at offsets 0,
// 8 and 12.
constexpr qsizetype FixedInfoSize = 13 * 4;

// Does no bounds check: the caller must make sure that offset + 4 bytes lie within data.
quint32 dwordAt(QByteArrayView data, qsizetype offset)
{
    return qFromLittleEndian<quint32>(data.data() + offset);
}

// A zero-terminated UTF-16LE text, never read past the value.
QString textOf(QByteArrayView value)
{
    QString text;
    // Testing i + 1 drops an odd last byte: of 5 bytes, only the pairs at 0 and 2 are read.
    for (qsizetype i = 0; i + 1 < value.size(); i += 2) {
        const quint16 c = qFromLittleEndian<quint16>(value.data() + i);
        if (c == 0)
            break;
        text.append(QChar(c));
    }
    return text;
}

QString queryString(QByteArrayView block, const QString &key)
{
    QByteArrayView translation;
    if (!kw::platform::VerQueryValue(block, u"\\VarFileInfo\\Translation", translation) ||
        translation.size() < 4)
        return {};
    const quint16 language = qFromLittleEndian<quint16>(translation.data());
    const quint16 codePage = qFromLittleEndian<quint16>(translation.data() + 2);
    // Language 0x0409 with code page 0x04B0 gives the table name 040904B0. Upper-casing comes
    // before the key is inserted, so the key keeps its own case.
    const QString path = QStringLiteral("\\StringFileInfo\\%1%2\\%3")
                             .arg(language, 4, 16, QLatin1Char('0'))
                             .arg(codePage, 4, 16, QLatin1Char('0'))
                             .toUpper()
                             .arg(key);
    QByteArrayView value;
    if (!kw::platform::VerQueryValue(block, path, value))
        return {};
    return textOf(value);
}

} // namespace

void ReadVersionInfo(const QString &fileName, TFileVersionInfo &info)
{
    const QString file = fileName.isEmpty() ? kw::platform::ModuleFileName() : fileName;

    const quint32 size = kw::platform::FileVersionInfoSize(file);
    QByteArray block(qsizetype(size), '\0');
    const bool haveBlock = size != 0 && kw::platform::FileVersionInfo(file, size, block.data());

    QByteArrayView fixed;
    // The size test must stay ahead of dwordAt, which would otherwise read past a short value.
    if (haveBlock && kw::platform::VerQueryValue(block, u"\\", fixed) &&
        fixed.size() >= FixedInfoSize && dwordAt(fixed, 0) == FixedInfoSignature) {
        const quint32 ms = dwordAt(fixed, 8);
        const quint32 ls = dwordAt(fixed, 12);
        // The high half comes first: ms 0x00020005 means major 2, minor 5.
        info.fMajor = quint16(ms >> 16);
        info.fMinor = quint16(ms & 0xFFFF);
        info.fRelease = quint16(ls >> 16);
        info.fBuild = quint16(ls & 0xFFFF);
    }

    // Key lookups ignore case: "LegalCopyRight" finds "LegalCopyright".
    const struct
    {
        const char *key;
        QString TFileVersionInfo::*field;
    } strings[] = {
        {"CompanyName", &TFileVersionInfo::fCompanyName},
        {"FileDescription", &TFileVersionInfo::fFileDescription},
        {"FileVersion", &TFileVersionInfo::fFileVersion},
        {"InternalName", &TFileVersionInfo::fInternalName},
        {"LegalCopyRight", &TFileVersionInfo::fLegalCopyRight},
        {"LegalTrademarks", &TFileVersionInfo::fLegalTradeMark},
        {"OriginalFileName", &TFileVersionInfo::fOriginalFileName},
        {"ProductName", &TFileVersionInfo::fProductName},
        {"ProductVersion", &TFileVersionInfo::fProductVersion},
        {"Comments", &TFileVersionInfo::fComments},
    };
    for (const auto &[key, field] : strings)
        info.*field = haveBlock ? queryString(block, QString::fromLatin1(key)) : QString();
}

} // namespace kwillwatch
