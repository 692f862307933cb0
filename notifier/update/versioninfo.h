#pragma once

#include <QString>

namespace kwillwatch {

// Names and version numbers of an executable, from its version block.
struct TFileVersionInfo
{
    QString fCompanyName;
    QString fFileDescription;
    QString fFileVersion;
    QString fInternalName;
    QString fLegalCopyRight;
    QString fLegalTradeMark;
    QString fOriginalFileName;
    QString fProductName;
    QString fProductVersion;
    QString fComments;
    quint16 fMajor = 0;
    quint16 fMinor = 0;
    quint16 fRelease = 0;
    quint16 fBuild = 0;
};

// Fills info from the version block of fileName, or of the running executable
// when fileName is empty. Strings that cannot be read come back empty; the
// four numbers keep their values unless the fixed part can be read. Only the
// string table of the first listed language and code page is used.
void ReadVersionInfo(const QString &fileName, TFileVersionInfo &info);

} // namespace kwillwatch
