#include "common/commandline.h"
#include "common/updaterhandoff.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString UpdaterPath = QStringLiteral("/tmp/Relayne/Relayne");

void expect(bool ok, const char *what, const QStringList &got, const QStringList &wanted)
{
    if (ok)
        return;
    fprintf(stderr, "%s\n  got:    %s\n  wanted: %s\n", what,
            qPrintable(got.join(QStringLiteral("|"))),
            qPrintable(wanted.join(QStringLiteral("|"))));
    abort();
}

} // namespace

// The input is NUL-separated UTF-8: the notifier's path, the update server's
// host, then the notifier's arguments. They are narrowed to what the lines can
// carry: no double quote anywhere (there is no escape), no empty argument (an
// empty quoted pair is no parameter), no '>' in the arguments (it stands for
// the double quote on the updater's line), no colon opening them (one behind
// the switch name is skipped), and a path that is absolute.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));

    // Any line at all: the readers only must not fail.
    const QString raw = QString::fromUtf8(bytes);
    kw::SplitCommandLine(raw);
    kw::ParseUpdaterCommandLine(raw);
    kw::RestartArguments(raw, raw.left(raw.size() / 2));

    const QList<QByteArray> fields = bytes.split('\0');
    if (fields.size() < 2)
        return 0;
    const QString module = u'/' + QString::fromUtf8(fields[0]).remove(u'"');
    const QString host = QString::fromUtf8(fields[1]).remove(u'"');
    QStringList args;
    for (qsizetype i = 2; i < fields.size(); ++i) {
        QString arg = QString::fromUtf8(fields[i]).remove(u'"').remove(u'>');
        while (args.isEmpty() && arg.startsWith(u':'))
            arg.remove(0, 1);
        if (!arg.isEmpty())
            args << arg;
    }

    // Join, then split: the same program and arguments.
    const QString notifierLine = kw::JoinCommandLine(module, args);
    expect(kw::SplitCommandLine(notifierLine) == QStringList{module} + args,
           "join then split lost an argument", kw::SplitCommandLine(notifierLine),
           QStringList{module} + args);

    // The whole hand-off: the notifier's line, the updater's parameters as the
    // platform starts it with them, the updater's reading, and the relaunch.
    const QString restart = kw::RestartArguments(notifierLine, module);
    const QString url =
        QStringLiteral("http://") + host + QStringLiteral("/dizodezer/download?kwn.exe");
    const QString parameters = kw::UpdaterParameters(url, module, restart);
    QStringList updaterArgs = kw::SplitCommandLine(QStringLiteral("x ") + parameters);
    updaterArgs.removeFirst();
    const kw::UpdaterArguments read =
        kw::ParseUpdaterCommandLine(kw::JoinCommandLine(UpdaterPath, updaterArgs));
    expect(read.sUrl == url, "the updater read another address", {read.sUrl}, {url});
    expect(read.sTarget == module, "the updater read another target", {read.sTarget}, {module});
    expect(read.bRestart, "the updater missed the restart switch", {}, {});
    QStringList relaunch = kw::SplitCommandLine(QStringLiteral("x ") + read.sCommandLine);
    relaunch.removeFirst();
    const QStringList wanted = args.isEmpty() ? QStringList{QStringLiteral("/updated")} : args;
    expect(relaunch == wanted, "the relaunch got other arguments", relaunch, wanted);
    return 0;
}
