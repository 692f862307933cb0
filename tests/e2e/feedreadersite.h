#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>
#include <optional>

// Tiny Tiny RSS, the feed reader from Debian's package, served on loopback
// for one test: a PostgreSQL cluster of its own in a temporary folder (no
// TCP, its socket in that folder) and Apache with PHP on a free port. Each
// runs in a process group of its own, ended with the test, even when the
// test dies. PostgreSQL may not run as root: when the test does, it runs as
// its system user, and Apache's workers as www-data. Nothing of it reaches
// beyond the machine.
//
// The feed reader will not fetch feeds from loopback, so new items go into
// its database as its updater would put them.
class FeedReaderSite
{
public:
    static constexpr const char *Login = "admin";
    static constexpr const char *Password = "password"; // the package's first account
    static constexpr const char *FeedTitle = "Kwillwatch news";

    FeedReaderSite();
    ~FeedReaderSite();
    FeedReaderSite(const FeedReaderSite &) = delete;
    FeedReaderSite &operator=(const FeedReaderSite &) = delete;

    // False when a part is missing or did not start; error() says why.
    bool isReady() const { return ready; }
    QString error() const { return failure; }
    // What the web server said: its requests and PHP's errors.
    QString webLog() const;

    // The reader's main page; the sign-in form when signed out.
    QUrl url() const;

    // The web server stopped: connections are refused until startWeb().
    bool stopWeb();
    bool startWeb();

    // One new unread item in the feed.
    bool addItem(const QString &title);
    // Every item read.
    bool readAll();
    // Every session ended, as on expiry: the next page is the sign-in form.
    bool endSessions();

private:
    bool start();
    bool sql(const QString &statement);
    bool run(const QString &user, const QString &program, const QStringList &arguments,
             QString *output = nullptr);
    QString owner(const char *systemUser) const;
    bool waitForWeb(bool up);
    bool startDatabase();
    bool writeWebConfig();

    QTemporaryDir dir;
    QString pgBin;
    quint16 port = 0;
    int items = 0;
    bool ready = false;
    QString failure;
    std::unique_ptr<QProcess> web, db;
};
