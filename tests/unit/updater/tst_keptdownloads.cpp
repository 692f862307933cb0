/*
 * Fills a temporary folder with small files whose names and modification times are set by hand,
 * runs relayne::RemoveOldKeptDownloads over it with a limit of seven days, then compares the
 * returned count and what is left on disk. Every file but one is aged eight days, so an old file
 * that survives owes it to its name or owner and not to its age. All files must be made and aged
 * before the call.
 */
#include "updater/keptdownloads.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace std::chrono_literals;

// Downloads that failed installs kept for the user go after a week.
class TestKeptDownloads : public QObject
{
    Q_OBJECT
private slots:
    void onlyOldKeptDownloadsGo();
};

void TestKeptDownloads::onlyOldKeptDownloadsGo()
{
    QTemporaryDir dir;
    const QString guid = QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}");
    const QDateTime eightDaysAgo = QDateTime::currentDateTime().addDays(-8);
    const QDateTime sixDaysAgo = QDateTime::currentDateTime().addDays(-6);
    // The flush comes before setFileTime: data still in the buffer would be written on close and
    // set the time back to now.
    const auto make = [&](const QString &name, const QDateTime &changed) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write("download") == 8 && f.flush() &&
               f.setFileTime(changed, QFileDevice::FileModificationTime);
    };
    // The bare prefix with nothing behind it counts as a kept download too.
    const QStringList old{QStringLiteral("k-") + guid, QStringLiteral("k-")};
    // Positions matter: the first entry gets the recent time and the last gets the other owner.
    const QStringList kept{
        QStringLiteral("k-{11111111-2222-3333-4444-555555555555}"), // recent
        QStringLiteral("k-") + guid.toLower(),                      // not a name we give
        QStringLiteral("k-") + guid + QStringLiteral(".bak"),
        QStringLiteral("kx"),
        QStringLiteral("k-{00000000-0000-0000-0000-000000000000}"), // another user's
    };
    for (const QString &name : old)
        QVERIFY(make(name, eightDaysAgo));
    QVERIFY(make(kept[0], sixDaysAgo));
    for (const QString &name : kept.mid(1))
        QVERIFY(make(name, eightDaysAgo));
    // Giving a file away takes root. For any other user the last entry stays the caller's own and
    // goes with the old ones, so the count is 3 instead of 2.
    if (::geteuid() == 0)
        QVERIFY(::chown(QFile::encodeName(dir.filePath(kept.last())).constData(), 65534, 65534) ==
                0);
    // A link under such a name, to a file that must stay.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(make(QStringLiteral("outside"), eightDaysAgo));
    QVERIFY(QFile::link(outside, dir.filePath(QStringLiteral("k-{AAAAAAAA-AAAA-AAAA-AAAA-"
                                                             "AAAAAAAAAAAA}"))));

    QCOMPARE(relayne::RemoveOldKeptDownloads(dir.path(), 7 * 24h),
             int(old.size()) + (::geteuid() == 0 ? 0 : 1));
    for (const QString &name : old)
        QVERIFY2(!QFile::exists(dir.filePath(name)), qPrintable(name));
    for (const QString &name : kept.mid(0, kept.size() - 1))
        QVERIFY2(QFile::exists(dir.filePath(name)), qPrintable(name));
    QVERIFY(QFile::exists(outside));
    // QFile::exists would follow the link and report on its target; isSymLink looks at the link
    // itself.
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("k-{AAAAAAAA-AAAA-AAAA-AAAA-AAAAAAAAAAAA}")))
                .isSymLink());
}

QTEST_GUILESS_MAIN(TestKeptDownloads)
#include "tst_keptdownloads.moc"
