/*
 * Checks which addresses count as a profile's own pages or its sign-in page. Each row of the table
 * goes to IsUnderPrefix and, with the same prefix set as page and as sign-in, to isOwnPage and
 * isSignInPage, so the three must agree. A second test covers what applies while no pages are
 * listed.
 */
#include "notifier/profiles/watchprofile.h"

#include <QTest>

using namespace kwillwatch;

class TestWatchProfile : public QObject
{
    Q_OBJECT
private slots:
    void prefix_data();
    void prefix();
    void ownPagesDefaultToTheAddress();
};

void TestWatchProfile::prefix_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("under");

    const QString inbox = "https://a.org/inbox";
    QTest::newRow("the prefix itself") << inbox << inbox << true;
    QTest::newRow("a path below") << inbox << "https://a.org/inbox/3" << true;
    QTest::newRow("a query") << inbox << "https://a.org/inbox?all=1" << true;
    QTest::newRow("a fragment") << inbox << "https://a.org/inbox#new" << true;
    // After a prefix that ends in a name, the address must end or go on with a slash, question
    // mark or hash. Here it goes on with "es".
    QTest::newRow("a longer name is another page") << inbox << "https://a.org/inboxes" << false;
    QTest::newRow("path case counts") << inbox << "https://a.org/Inbox" << false;
    QTest::newRow("host alone covers its pages") << "https://a.org"
                                                 << "https://a.org/inbox" << true;
    // Text that merely begins alike is not enough: with a dot after it, a.org is just the start of
    // another host name.
    QTest::newRow("host alone: not a longer host") << "https://a.org"
                                                   << "https://a.org.evil.net/inbox" << false;
    // What stands before the @ is a user name, and the host is what follows it.
    QTest::newRow("host alone: not user info") << "https://a.org"
                                               << "https://a.org@evil.net/" << false;
    QTest::newRow("host alone: not another port") << "https://a.org"
                                                  << "https://a.org:8443/" << false;
    // A prefix that already ends in a delimiter, here the equals sign, may be followed by
    // anything.
    QTest::newRow("a prefix that says so covers more") << "https://a.org/search?q="
                                                       << "https://a.org/search?q=kw" << true;
    QTest::newRow("slash at the end") << "https://a.org/"
                                      << "https://a.org/anything" << true;
    // Scheme and host are compared without regard to case, but not the path, as the /Inbox row
    // shows.
    QTest::newRow("host and scheme as the browser writes them")
        << "HTTPS://Mail.A.ORG/inbox"
        << "https://mail.a.org/inbox/1" << true;
    // The browser reports such a host in its xn-- form, so both spellings must compare as equal.
    QTest::newRow("a host in Unicode") << "https://exämple.org/"
                                       << "https://xn--exmple-cua.org/x" << true;
    QTest::newRow("another scheme") << "http://a.org/"
                                    << "https://a.org/" << false;
    // Needs a rule of its own, because any string starts with the empty one.
    QTest::newRow("no prefix covers nothing") << ""
                                              << "https://a.org/" << false;
}

void TestWatchProfile::prefix()
{
    QFETCH(QString, prefix);
    QFETCH(QString, url);
    QFETCH(bool, under);
    QCOMPARE(IsUnderPrefix(url, prefix), under);

    WatchProfile profile;
    // Set to an unrelated host, so that a yes from isOwnPage can come only from the pages list.
    profile.address = "https://elsewhere.org/";
    profile.pages = QStringList{prefix};
    profile.signIn = prefix;
    QCOMPARE(profile.isOwnPage(url), under);
    QCOMPARE(profile.isSignInPage(url), under);
}

void TestWatchProfile::ownPagesDefaultToTheAddress()
{
    WatchProfile profile;
    profile.address = "https://a.org/inbox";
    QVERIFY(profile.isOwnPage("https://a.org/inbox?page=2"));
    QVERIFY(!profile.isOwnPage("https://a.org/sent"));
    // The sign-in prefix has no such default: left empty it matches nothing, not even the
    // profile's own address.
    QVERIFY(!profile.isSignInPage("https://a.org/inbox"));

    // Listed pages replace the address instead of adding to it, so the inbox is no longer an own
    // page below.
    profile.pages = QStringList{"https://a.org/sent", "https://a.org/drafts"};
    QVERIFY(profile.isOwnPage("https://a.org/drafts/1"));
    QVERIFY(!profile.isOwnPage("https://a.org/inbox"));
}

QTEST_GUILESS_MAIN(TestWatchProfile)
#include "tst_watchprofile.moc"
