#include "notifier/profiles/profilestore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kwillwatch;

namespace {
constexpr int Wait = 10000;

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

// As editors save: a new file renamed over the old one.
bool write(const QString &path, const QByteArray &content)
{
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

private:
    QTemporaryDir dir;
};

void TestProfileStore::handEditTakesEffect()
{
    const QString path = dir.filePath(QStringLiteral("edit.json"));
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 15)));
    ProfileStore store(path);
    QSignalSpy changed(&store, &ProfileStore::profilesChanged);
    store.load();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(store.profiles().value(0).interval, 15);
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 30)));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, Wait);
    QCOMPARE(store.profiles().value(0).interval, 30);
    // And again: the replaced file is still watched.
    QVERIFY(write(path, profilesJson(QStringLiteral("Mail"), 30)));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 3, Wait);
    QCOMPARE(store.profiles().value(0).name, QStringLiteral("Mail"));
}

void TestProfileStore::brokenEditKeepsTheProfilesAndIsToldOnce()
{
    const QString path = dir.filePath(QStringLiteral("broken.json"));
    QVERIFY(write(path, profilesJson(QStringLiteral("Inbox"), 15)));
    ProfileStore store(path);
    QSignalSpy changed(&store, &ProfileStore::profilesChanged);
    QSignalSpy refused(&store, &ProfileStore::refused);
    store.load();
    const QByteArray broken = profilesJson(QStringLiteral("Inbox"), 500);
    QVERIFY(write(path, broken));
    QTRY_COMPARE_WITH_TIMEOUT(refused.count(), 1, Wait);
    QVERIFY2(refused.first().at(0).toString().startsWith(
                 QStringLiteral("broken.json: profile 1 (Inbox)")),
             qPrintable(refused.first().at(0).toString()));
    // The same broken content again (a second save): not told twice.
    QVERIFY(write(path, broken));
    QTest::qWait(ProfileStore::SettleMs * 4);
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

QTEST_GUILESS_MAIN(TestProfileStore)
#include "tst_profilestore.moc"
