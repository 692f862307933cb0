/*
 * Makes the input of the catalog tests: .po text, .mo catalogs compiled by msgfmt, their
 * byte-swapped twins and an invented executable that carries the catalog marker. The file and
 * compile helpers report trouble by false or an empty result and do not stop the test, so a caller
 * has to check what it gets.
 */
#include "mofixture.h"

#include "locale/catalogtable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

QByteArray compilePo(const QByteArray &po)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.po")),
                  out = dir.filePath(QStringLiteral("out.mo"));
    if (!writeFile(in, po))
        return {};
    QProcess msgfmt;
    msgfmt.start(QStringLiteral("msgfmt"), {QStringLiteral("-o"), out, in});
    // waitForFinished() is false too when msgfmt could not be started.
    if (!msgfmt.waitForFinished(30000) || msgfmt.exitCode() != 0)
        return {};
    return readFile(out);
}

QByteArray poText(const QByteArray &contentType,
                  const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray po = "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: Test\\n\"\n";
    if (!contentType.isEmpty())
        po += "\"Content-Type: " + contentType + "\\n\"\n";
    // Keys and texts go in as they are, so a quote or backslash in them must already be escaped
    // the .po way.
    for (const auto &[key, text] : entries)
        po += "\nmsgid \"" + key + "\"\nmsgstr \"" + text + "\"\n";
    return po;
}

QByteArray swapByteOrder(const QByteArray &mo)
{
    QByteArray out = mo;
    uchar *p = reinterpret_cast<uchar *>(out.data());
    const auto word = [&](qsizetype at) { return qFromLittleEndian<quint32>(p + at); };
    // Taken before anything is swapped: word() reads little-endian and would give wrong counts and
    // offsets afterwards.
    const quint32 n = word(8), keys = word(12), texts = word(16), hashSize = word(20),
                  hash = word(24);
    const auto swapAt = [&](qsizetype at) {
        qToBigEndian<quint32>(qFromLittleEndian<quint32>(p + at), p + at);
    };
    for (qsizetype i = 0; i < 7; ++i)
        swapAt(i * 4);
    // Both tables hold a length and an offset per string, hence 2 * n words: 3 strings make 6
    // words in each. The strings themselves are bytes and stay.
    for (quint32 i = 0; i < 2 * n; ++i) {
        swapAt(keys + i * 4);
        swapAt(texts + i * 4);
    }
    for (quint32 i = 0; i < hashSize; ++i)
        swapAt(hash + i * 4);
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray fakeExecutable()
{
    // The literal is split because E is a hex digit and would be read as part of the \x escape.
    QByteArray exe("\x7f"
                   "ELF",
                   4);
    exe += QByteArray(1000, 'x');
    exe += kw::locale::MarkerText();
    exe += QByteArray(8, '\0');
    exe += QByteArray(3001, 'y');
    return exe;
}

QString shippedPo(const QString &program)
{
    return qEnvironmentVariable("KW_SOURCE_DIR") + QStringLiteral("/locale/po/") + program +
           QStringLiteral(".fr.po");
}
