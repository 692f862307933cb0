/*
 * Runs a ProfileStore against real files in temporary directories and checks both directions: what
 * it takes over from the disk and what it writes back. Edits reach the store while the event loop
 * turns, so a test loads the store first, changes the file and then waits on the profilesChanged
 * or refused signal. The save tests pass an edited copy of the store's own list to write() or
 * save() and read the result back from the file. Tests on the shared directory use a file name
 * each, so none meets another's file.
 */
#include "notifier/profiles/profilestore.h"

#include "notifier/profiles/profilefile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kwillwatch;

namespace {
// Upper bound in milliseconds for the QTRY macros. They return as soon as the condition holds, so
// a high value costs time only when a test fails.
constexpr int Wait = 10000;

// Builds a file with one profile and one title reading. It writes no id, which the id test relies
// on. The interval decides whether the store takes the file: 15, 20 and 30 load, 500 is refused.
// Equal arguments give equal bytes, so the result can be compared with a file's content.
QByteArray profilesJson(const QString &name, int interval)
{
    const QJsonObject reading{
        {"label", "Unread"}, {"kind", "title"}, {"expression", "\\((\\d+)\\)"}};
    const QJsonObject profile{{"name", name},
                              {"address", "https://mail.example.org/inbox"},
                              {"interval", interval},
                              {"readings", QJsonArray{reading}}};
    return QJsonDocument(QJsonObject{{"format", 1}, {"profiles", QJsonArray{profile}}}).toJson();
}

// A file that cannot be opened reads as empty, so a removed file compares equal to the empty
// onDisk value in the conflict test.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// As editors save: a new file renamed over the old one.
bool write(const QString &path, const QByteArray &content)
{
    // A failed open or a short write ends the chain before commit(). QSaveFile then drops its
    // temporary file and the old content stays at path.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit();
}
} // namespace

// The profiles file read at start and again when it changes on disk.
class TestProfileStore : public QObject
{
    Q_OBJECT
private slots:
    void handEditTakesEffect();
    void brokenEditKeepsTheProfilesAndIsToldOnce();
    void brokenFileAtStartLeavesNoProfiles();
    void noFileIsNoProfiles();
    void saveLeavesAChangedFileAlone_data();
    void saveLeavesAChangedFileAlone();
    void saveKeepsThePreviousFile();
    void profilesKeepTheirIdsThroughARename();

private:
    // Shared by the test functions, since Qt Test runs them on one object, and removed with it.
    // Tests that look for backups or copies make a directory of their own.
    QTemporaryDir dir;
};

void TestProfileStore::handEditTakesEffect()
{
    const QString path = dir.filePath(QStringLiteral("edit.json"));
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 15)));
    ProfileStore store(path);
    // Connected before load(), because the first signal counted is the one load() itself sends.
    QSignalSpy changed(&store, &ProfileStore::profilesChanged);
    store.load();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.profiles().value(0).interval, 15);
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 30)));
    // QTRY turns the event loop while it waits, and the store needs that to notice the edit. The
    // exact count also shows that one edit gives one signal.
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, Wait);
    QCOMPARE(store.profiles().value(0).interval, 30);
    // And again: the replaced file is still watched.
    QVERIFY(write(path, profilesJson(QStringLiteral("Mail"), 30)));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, Wait);
    QCOMPARE(store.profiles().value(0).name, QStringLiteral("Mail"));
}

// Takes one file through good, broken, the same broken, mended and broken in another way. The
// changed count rises only for content that loads (1, then 2), the refused count only for broken
// content not yet reported (1, then 2).
void TestProfileStore::brokenEditKeepsTheProfilesAndIsToldOnce()
{
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 15)));
    ProfileStore store(path);
    QSignalSpy changed(&store, &ProfileStore::profilesChanged);
    QSignalSpy refused(&store, &ProfileStore::refused);
    store.load();
    // Well-formed JSON with an interval out of range: it is the profile that is refused, not the
    // syntax, so the message can name it.
    const QByteArray broken = profilesJson(QStringLiteral("Inbox"), 500);
    QVERIFY(write(path, broken));
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, Wait);
    // The message starts with the file name without its directory and counts profiles from 1.
    QVERIFY2(refused.first().at(0).toString().startsWith(
                 QStringLiteral("broken.json: profile 1 (Inbox)")),
             qPrintable(refused.first().at(0).toString()));
    // The same broken content again (a second save): not told twice.
    QVERIFY(write(path, broken));
    // A plain wait, because nothing is expected to happen: QTRY would pass at once with the count
    // already at 1. Four times SettleMs leaves room for the store to react to the second save.
    QTest::qWait(ProfileStore::SettleMs * 4);
    // Reading on demand must stay silent about known broken content too, not just the reading set
    // off by the file change.
    store.load();
    QCOMPARE(refused.count(), 1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.profiles().value(0).interval, 15);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken); // left as it is
    // Mended, then broken again: told again.
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 20)));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, Wait);
    QVERIFY(write(path, "{"));
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 2, Wait);
    QCOMPARE(store.profiles().value(0).interval, 20);
}

// There are no earlier profiles to keep, so the list is empty. The signal comes from within
// load(), so no waiting is needed.
void TestProfileStore::brokenFileAtStartLeavesNoProfiles()
{
    const QString path = dir.filePath(QStringLiteral("start.json"));
    QVERIFY(write(path, "not json"));
    ProfileStore store(path);
    QSignalSpy refused(&store, &ProfileStore::refused);
    store.load();
    QCOMPARE(refused.count(), 1);
    QVERIFY(store.profiles().isEmpty());
}

// A missing file is an ordinary first start, unlike a broken one: neither signal is sent.
void TestProfileStore::noFileIsNoProfiles()
{
    ProfileStore store(dir.filePath(QStringLiteral("none.json")));
    QSignalSpy changed(&store, &ProfileStore::profilesChanged);
    QSignalSpy refused(&store, &ProfileStore::refused);
    store.load();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(refused.count(), 0);
    QVERIFY(store.profiles().isEmpty());
}

void TestProfileStore::saveLeavesAChangedFileAlone_data()
{
    QTest::addColumn<QByteArray>("onDisk"); // empty: the file is removed
    QTest::addColumn<bool>("settled");      // the store has read the change
    QTest::addColumn<QString>("message");
    // A conflict has two messages, compared in full. The one about a refused change depends on
    // what the file holds now, not on whether the store has read it: the first two rows differ in
    // settled alone and expect the same text.
    const QString changed = "conflict.json was changed by another program since Kwillwatch read "
                            "it, so your change was not saved there.";
    const QString refused =
        "conflict.json holds a change that Kwillwatch refuses, so your change was not saved there.";
    QTest::newRow("a broken hand edit, refused")
        << profilesJson(QStringLiteral("Hand"), 500) << true << refused;
    QTest::newRow("a broken hand edit, not read yet")
        << profilesJson(QStringLiteral("Hand"), 500) << false << refused;
    QTest::newRow("another tool's write, not read yet")
        << profilesJson(QStringLiteral("Tool"), 30) << false << changed;
    QTest::newRow("the file removed") << QByteArray() << false << changed;
}

void TestProfileStore::saveLeavesAChangedFileAlone()
{
    QFETCH(QByteArray, onDisk);
    QFETCH(bool, settled);
    QFETCH(QString, message);
    // A new directory for each row, so that a backup or copy left by one row cannot affect the
    // checks of the next.
    QTemporaryDir here;
    const QString path = here.filePath(QStringLiteral("conflict.json"));
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 15)));
    ProfileStore store(path);
    QSignalSpy refusedSpy(&store, &ProfileStore::refused);
    store.load();
    if (onDisk.isEmpty())
        QVERIFY(QFile::remove(path));
    else
        QVERIFY(write(path, onDisk));
    // Without this wait the event loop does not turn between the edit and write(), so write() has
    // to find the change on the disk by itself.
    if (settled)
        QTRY_COMPARE_WITH_TIMEOUT(refusedSpy.count(), 1, Wait);

    // The user's change: the profile switched off.
    QList<WatchProfile> mine = store.profiles();
    QCOMPARE(mine.size(), 1);
    // Makes the list differ from the loaded one, so that a write which went through would show in
    // the file and in store.profiles().
    mine[0].enabled = false;
    QString error;
    QCOMPARE(store.write(mine, &error), ProfileStore::SaveResult::Conflict);
    QCOMPARE(error, message);
    // For the removed file both sides are empty, which shows that write() did not bring it back
    // with content.
    QCOMPARE(read(path), onDisk);
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".bak")));
    // A conflict leaves the store's own list alone as well: the profile still runs as enabled.
    QCOMPARE(store.profiles().value(0).enabled, true);

    // Kept beside it on request, as it was meant.
    const QString copy = store.keepCopy(mine, &error);
    QVERIFY2(!copy.isEmpty(), qPrintable(error));
    // The copy is named after the file, with eight digits, a hyphen and six digits added.
    QVERIFY2(QFileInfo(copy).fileName().contains(
                 QRegularExpression(QStringLiteral("^conflict\\.json\\.conflict-\\d{8}-\\d{6}$"))),
             qPrintable(copy));
    const ProfilesParse kept = LoadProfiles(copy);
    QVERIFY2(kept.ok(), qPrintable(kept.error));
    QCOMPARE(kept.profiles, mine);
    // A second copy in the same second does not replace the first.
    const QString second = store.keepCopy(mine, &error);
    // The name must differ even if both calls fall in the same second, where the digits alone
    // would be equal.
    QVERIFY(!second.isEmpty() && second != copy && QFileInfo::exists(copy));
    QCOMPARE(read(path), onDisk);

    // The other program's valid file is what runs once read.
    if (onDisk == profilesJson(QStringLiteral("Tool"), 30))
        QTRY_COMPARE_WITH_TIMEOUT(store.profiles().value(0).name, QStringLiteral("Tool"), Wait);
}

// Covers the path without a conflict. The .bak file holds what the last save replaced, not the
// oldest content: first after one save, second after two.
void TestProfileStore::saveKeepsThePreviousFile()
{
    QTemporaryDir here;
    const QString path = here.filePath(QStringLiteral("kept.json"));
    const QByteArray first = profilesJson(QStringLiteral("Inbox"), 15);
    QVERIFY(write(path, first));
    ProfileStore store(path);
    store.load();
    QList<WatchProfile> profiles = store.profiles();
    profiles[0].interval = 20;
    QString error;
    QCOMPARE(store.write(profiles, &error), ProfileStore::SaveResult::Saved);
    QCOMPARE(read(path + QStringLiteral(".bak")), first);
    // Taken from the disk rather than built with profilesJson(), since a save also writes the ids
    // which that helper leaves out.
    const QByteArray second = read(path);
    QCOMPARE(LoadProfiles(path).profiles, profiles);
    // Saved again at once, before the store has seen its own write.
    profiles[0].interval = 25;
    // No event loop turns between the two saves, so the store must know its own write from a
    // foreign one, or this would end as a conflict. save() gives a bool where write() gives a
    // SaveResult.
    QVERIFY2(store.save(profiles, &error), qPrintable(error));
    QCOMPARE(read(path + QStringLiteral(".bak")), second);
    QCOMPARE(LoadProfiles(path).profiles, profiles);
}

// What is kept about a profile follows its id: a file without ids (another
// tool's) reads with the same ids each time, a save writes them, a rename
// keeps the id and a new profile gets one of its own.
void TestProfileStore::profilesKeepTheirIdsThroughARename()
{
    QTemporaryDir here;
    const QString path = here.filePath(QStringLiteral("ids.json"));
    const QByteArray withoutIds = profilesJson(QStringLiteral("Inbox"), 15);
    QVERIFY(write(path, withoutIds));
    // Two stores that share nothing but the file: equal ids show that an id missing from the file
    // is worked out the same way each time, not drawn at random.
    ProfileStore first(path), second(path);
    first.load();
    second.load();
    const QString id = first.profiles().value(0).id;
    QVERIFY(!id.isEmpty());
    QCOMPARE(second.profiles().value(0).id, id);
    QCOMPARE(read(path), withoutIds); // reading alone leaves the file as it is

    QList<WatchProfile> profiles = first.profiles();
    profiles[0].name = QStringLiteral("Mail");
    WatchProfile added = profiles[0];
    added.name = QStringLiteral("Forum");
    // The new profile began as a copy of the first, so its id is emptied to ask the save for a new
    // one.
    added.id.clear();
    profiles << added;
    QString error;
    QVERIFY2(first.save(profiles, &error), qPrintable(error));
    const QList<WatchProfile> saved = LoadProfiles(path).profiles;
    QCOMPARE(saved.size(), 2);
    QCOMPARE(saved[0].name, QStringLiteral("Mail"));
    QCOMPARE(saved[0].id, id);
    QVERIFY(!saved[1].id.isEmpty());
    QVERIFY(saved[1].id != id);
    // The store holds the new list, with the ids given out, as soon as save() returns and before
    // any file event is handled.
    QCOMPARE(first.profiles(), saved);

    // A copied profile with the same id gets one of its own.
    QList<WatchProfile> copied = saved;
    // Of two profiles with one id, the earlier in the list keeps it and the later gets another.
    copied[1].id = id;
    QVERIFY2(first.save(copied, &error), qPrintable(error));
    const QList<WatchProfile> again = LoadProfiles(path).profiles;
    QCOMPARE(again[0].id, id);
    QVERIFY(again[1].id != id);
}

QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
