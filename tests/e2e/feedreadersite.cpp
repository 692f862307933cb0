/*
 * Runs a real Tiny Tiny RSS for the tests, with a PostgreSQL cluster and an Apache of its own, and
 * keeps their data, sockets, settings and logs in one temporary folder. The constructor does the
 * whole set-up through start(), where each step relies on the one before and the first failure
 * ends it; the outcome is kept in ready. After that, tests change what the pages show by writing
 * to the database through psql, past the web server. The web server can be stopped and started
 * again on the same port while the database keeps running. The destructor ends both servers before
 * the folder is removed.
 */
#include "tests/e2e/feedreadersite.h"

#include "tests/support/eventwait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
constexpr auto WebRoot = "/usr/share/tt-rss/www";
constexpr auto Schema = "/usr/share/tt-rss/schema/ttrss_schema_pgsql.sql";
// Applies to each command given to run(), and also to the whole wait for the database to answer.
constexpr int CommandTimeoutMs = 120000;
constexpr int WebStartMs = 30000;
constexpr int StopMs = 20000;
constexpr auto Apache = "/usr/sbin/apache2";
constexpr auto ApacheModules = "/usr/lib/apache2/modules";
constexpr auto PhpModule = "libphp8.2.so";

// Plain numbers, looked up before the fork, so that the child has no user database to read.
struct Account
{
    uid_t uid = 0;
    gid_t gid = 0;
};

// The system user a part runs as; none when the test is not root (it all
// runs as the test's own user then).
std::optional<Account> SystemAccount(const QString &user)
{
    // An empty name and a test that is not root both mean no change of user. An unknown name gives
    // the same empty result, which is why start() checks as root that both users exist before it
    // relies on them.
    if (user.isEmpty() || ::geteuid() != 0)
        return std::nullopt;
    const passwd *pw = ::getpwnam(user.toLocal8Bit().constData());
    if (!pw)
        return std::nullopt;
    // getpwnam returns static storage that a later call may overwrite, so the two ids are copied
    // out at once.
    return Account{pw->pw_uid, pw->pw_gid};
}

void RunAs(QProcess &process, const std::optional<Account> &account)
{
    if (!account)
        return;
    // The lambda takes its own copy and does not depend on the caller's object when the process
    // starts. In it the groups go first and the user last, because after setuid the process may no
    // longer change its groups. If a step fails, the child ends with 126 and the program is not
    // run as root.
    const Account a = *account;
    process.setChildProcessModifier([a] {
        // Between fork and exec: only calls that are safe there.
        if (::setgroups(0, nullptr) != 0 || ::setgid(a.gid) != 0 || ::setuid(a.uid) != 0)
            ::_exit(126);
    });
}

// A server started in a process group of its own that ends with the test:
// the kernel signals it when the test's process ends, however it ends.
void StartGroup(QProcess &process, const std::optional<Account> &account, int deathSignal)
{
    // setpgid(0, 0) makes the child the leader of a new group whose id is its own process id.
    // EndGroup depends on this when it signals the negated id.
    process.setChildProcessModifier([account, deathSignal] {
        // Between fork and exec: only calls that are safe there. The death
        // signal after the change of user, which clears it.
        if (::setpgid(0, 0) != 0)
            ::_exit(126);
        // Same order as in RunAs: groups, then group, then user. Without an account this step is
        // skipped and the server keeps the test's user.
        if (account && (::setgroups(0, nullptr) != 0 || ::setgid(account->gid) != 0 ||
                        ::setuid(account->uid) != 0))
            ::_exit(126);
        // The kernel sends this signal to the server process alone, not to its group, so it must
        // be one on which the server takes its own workers down.
        if (::prctl(PR_SET_PDEATHSIG, deathSignal) != 0)
            ::_exit(126);
    });
}

// The signal to the server's whole group; what outlives it is killed.
void EndGroup(std::unique_ptr<QProcess> &process, int signal)
{
    // Null when the server was not started or has already been ended, so stopWeb() followed by the
    // destructor is fine.
    if (!process)
        return;
    // The id is 0 once the process has ended. Without the test below, kill(-0, ...) would signal
    // the test's own process group.
    const pid_t group = pid_t(process->processId());
    if (group > 0) {
        ::kill(-group, signal);
        // The leader gets up to 20 seconds to end in good order. The SIGKILL after it goes to the
        // group once more, for workers that stayed behind.
        process->waitForFinished(StopMs);
        ::kill(-group, SIGKILL);
    }
    // Collects a leader that ended just through the SIGKILL, before the QProcess is deleted. If it
    // ended earlier, this returns at once.
    process->waitForFinished(StopMs);
    process.reset();
}

QString Quoted(const QString &text)
{
    // Doubles each single quote and wraps the text in quotes: it's becomes 'it''s', one SQL string
    // literal.
    QString q = text;
    return u'\'' + q.replace(u'\'', QStringLiteral("''")) + u'\'';
}
} // namespace

// As root the folder goes straight under /tmp, because QDir::tempPath() follows TMPDIR and may lie
// where the postgres and www-data users cannot enter.
FeedReaderSite::FeedReaderSite()
    : dir(::geteuid() == 0 ? QStringLiteral("/tmp/kw-feedreader-XXXXXX")
                           : QDir::tempPath() + QStringLiteral("/kw-feedreader-XXXXXX"))
{
    ready = start();
}

FeedReaderSite::~FeedReaderSite()
{
    // The web server goes first, as its pages use the database. Both are gone before the member
    // dir is destroyed and removes the files they had open.
    EndGroup(web, SIGTERM);
    // Its immediate shutdown: the cluster is thrown away.
    EndGroup(db, SIGQUIT);
}

QUrl FeedReaderSite::url() const
{
    // The port is chosen in start(), which then uses this address for SELF_URL_PATH, so the choice
    // has to come before the settings are written.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

QString FeedReaderSite::owner(const char *systemUser) const
{
    // The empty name for a test that is not root makes SystemAccount return none, and the command
    // then runs as the test's own user.
    return ::geteuid() == 0 ? QString::fromLatin1(systemUser) : QString();
}

bool FeedReaderSite::start()
{
    // Returns false so that each check can set the message and leave start() in one statement.
    const auto missing = [this](const QString &what) {
        failure = QStringLiteral("%1 is missing: the feed reader's test needs the packages that "
                                 "scripts/setup.sh installs (tt-rss, apache2-bin, "
                                 "libapache2-mod-php8.2, php-pgsql, postgresql)")
                      .arg(what);
        return false;
    };
    if (!QFileInfo::exists(QString::fromLatin1(WebRoot) + QStringLiteral("/index.php")) ||
        !QFileInfo::exists(QString::fromLatin1(Schema)))
        return missing(QStringLiteral("Tiny Tiny RSS"));
    if (!QFileInfo(QString::fromLatin1(Apache)).isExecutable())
        return missing(QStringLiteral("Apache"));
    if (!QFileInfo::exists(
            QStringLiteral("%1/%2").arg(QLatin1String(ApacheModules), QLatin1String(PhpModule))))
        return missing(QStringLiteral("Apache's PHP module"));
    // The newest PostgreSQL installed.
    const QStringList versions =
        QDir(QStringLiteral("/usr/lib/postgresql"))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    // The list is in descending name order and the first folder with an executable initdb wins.
    // With 15 and 16 installed, 16 is tried first; if it holds no initdb, 15 is taken. The
    // isEmpty() test keeps later folders from replacing the choice.
    for (const QString &v : versions)
        if (pgBin.isEmpty() &&
            QFileInfo(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)).isExecutable())
            pgBin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
    if (pgBin.isEmpty())
        return missing(QStringLiteral("PostgreSQL"));
    // Without this check a missing user would mean no change of user, and the commands would run
    // as root, which initdb refuses.
    if (::geteuid() == 0 &&
        (!SystemAccount(QStringLiteral("postgres")) || !SystemAccount(QStringLiteral("www-data"))))
        return missing(QStringLiteral("The postgres or www-data user"));
    // QTemporaryDir creates the folder for its owner alone. The permissions set below let other
    // users read and enter it, so that the servers reach their subfolders.
    if (!dir.isValid()) {
        failure = QStringLiteral("no temporary folder: %1").arg(dir.errorString());
        return false;
    }

    // The folders, each owned by the part that writes it.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::ExeOther);
    const QString db = dir.filePath(QStringLiteral("db")),
                  sock = dir.filePath(QStringLiteral("run")),
                  conf = dir.filePath(QStringLiteral("conf")),
                  lock = dir.filePath(QStringLiteral("lock")),
                  cache = dir.filePath(QStringLiteral("cache"));
    // mkpath creates parents too, so cache itself comes into being with cache/export.
    for (const QString &sub :
         {db, sock, conf, lock, cache + QStringLiteral("/export"), cache + QStringLiteral("/feeds"),
          cache + QStringLiteral("/images"), cache + QStringLiteral("/upload")})
        QDir().mkpath(sub);
    // No account means there is nobody to hand the folder to, which counts as success. chown does
    // not descend, so the subfolders of cache are handed over one by one further down. conf is not
    // handed over, since the web server just reads it.
    const auto give = [](const QString &path, const QString &user) {
        const std::optional<Account> a = SystemAccount(user);
        return !a || ::chown(path.toLocal8Bit().constData(), a->uid, a->gid) == 0;
    };
    bool owned = give(db, QStringLiteral("postgres")) && give(sock, QStringLiteral("postgres")) &&
                 give(lock, QStringLiteral("www-data")) && give(cache, QStringLiteral("www-data"));
    for (const QString &sub : QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        owned = owned && give(cache + u'/' + sub, QStringLiteral("www-data"));
    if (!owned) {
        failure = QStringLiteral("cannot hand the folders to their users");
        return false;
    }

    // The database: a cluster of its own, reached only through its socket.
    const QString pg = owner("postgres");
    // "trust" asks for no password, which matches the empty DB_PASS in the PHP settings. Naming
    // the superuser postgres makes the later commands work whichever system user created the
    // cluster. Syncing is skipped because the cluster does not outlive the test.
    if (!run(pg, pgBin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), db, QStringLiteral("-A"), QStringLiteral("trust"),
              QStringLiteral("-U"), QStringLiteral("postgres"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")}))
        return false;
    if (!startDatabase())
        return false;
    // -X leaves out the user's psqlrc. ON_ERROR_STOP makes psql end with an error code at the
    // first failed statement of a script; otherwise a half-loaded schema would look like success
    // to run(). A host that starts with a slash is taken as a socket folder.
    const QStringList psql = {QStringLiteral("-X"), QStringLiteral("-q"),
                              QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                              QStringLiteral("-h"), sock,
                              QStringLiteral("-U"), QStringLiteral("postgres")};
    // Two calls, because the schema has to be loaded over a connection to the database that the
    // first call creates.
    if (!run(pg, pgBin + QStringLiteral("/psql"),
             psql + QStringList{QStringLiteral("-c"), QStringLiteral("create database ttrss")}) ||
        !run(pg, pgBin + QStringLiteral("/psql"),
             psql + QStringList{QStringLiteral("-d"), QStringLiteral("ttrss"), QStringLiteral("-f"),
                                QString::fromLatin1(Schema)}))
        return false;
    // The feed in a category of its own (shown open), for the package's
    // first account.
    if (!sql(QStringLiteral("insert into ttrss_feed_categories (id, owner_uid, title) values "
                            "(1, 1, 'News'); insert into ttrss_feeds (id, owner_uid, cat_id, "
                            "title, feed_url, site_url) values (1, 1, 1, %1, "
                            "'http://news.example.org/feed.xml', 'http://news.example.org/')")
                 .arg(Quoted(QString::fromLatin1(FeedTitle)))))
        return false;

    {
        // Listening without a port number lets the system pick a free one. The block closes the
        // probe again, as Apache could not bind the port while it is held.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost)) {
            failure = QStringLiteral("no free port on loopback");
            return false;
        }
        port = probe.serverPort();
    }
    QFile config(conf + QStringLiteral("/config.php"));
    if (!config.open(QIODevice::WriteOnly))
        return false;
    // DB_HOST is the socket folder, as for psql above. The four values go into one arg() call,
    // which replaces all markers in a single pass, so a path containing something like %2 is not
    // changed by a later value.
    config.write(QStringLiteral("<?php\n"
                                "define('DB_TYPE', 'pgsql');\n"
                                "define('DB_HOST', %1);\n"
                                "define('DB_PORT', '');\n"
                                "define('DB_USER', 'postgres');\n"
                                "define('DB_NAME', 'ttrss');\n"
                                "define('DB_PASS', '');\n"
                                "define('MYSQL_CHARSET', 'UTF8');\n"
                                "define('SELF_URL_PATH', %2);\n"
                                "define('SINGLE_USER_MODE', false);\n"
                                "define('SIMPLE_UPDATE_MODE', false);\n"
                                "define('PHP_EXECUTABLE', '/usr/bin/php');\n"
                                "define('LOCK_DIRECTORY', %3);\n"
                                "define('CACHE_DIR', %4);\n"
                                "define('ICONS_DIR', 'feed-icons');\n"
                                "define('ICONS_URL', 'feed-icons');\n"
                                "define('AUTH_AUTO_CREATE', true);\n"
                                "define('AUTH_AUTO_LOGIN', true);\n"
                                "define('FORCE_ARTICLE_PURGE', 0);\n"
                                "define('ENABLE_REGISTRATION', false);\n"
                                "define('REG_NOTIFY_ADDRESS', 'nobody@example.org');\n"
                                "define('REG_MAX_USERS', 10);\n"
                                "define('SESSION_COOKIE_LIFETIME', 86400);\n"
                                "define('SMTP_FROM_NAME', 'Tiny Tiny RSS');\n"
                                "define('SMTP_FROM_ADDRESS', 'nobody@example.org');\n"
                                "define('DIGEST_SUBJECT', 'News');\n"
                                "define('CHECK_FOR_UPDATES', false);\n"
                                "define('ENABLE_GZIP_OUTPUT', false);\n"
                                "define('PLUGINS', 'auth_internal');\n"
                                "define('LOG_DESTINATION', '');\n"
                                "define('CONFIG_VERSION', 26);\n")
                     .arg(Quoted(sock), Quoted(url().toString()), Quoted(lock), Quoted(cache))
                     .toUtf8());
    // Needed here: the return expression below starts Apache while this object is still alive, and
    // buffered text might not be in the file yet.
    config.close();
    return writeWebConfig() && startWeb();
}

bool FeedReaderSite::startDatabase()
{
    const QString sock = dir.filePath(QStringLiteral("run"));
    db = std::make_unique<QProcess>();
    db->setWorkingDirectory(dir.path());
    db->setStandardOutputFile(sock + QStringLiteral("/log"), QIODevice::Append);
    db->setStandardErrorFile(sock + QStringLiteral("/log"), QIODevice::Append);
    // The same signal as in the destructor, so the cluster also shuts down at once when the test
    // process dies.
    StartGroup(*db, SystemAccount(owner("postgres")), SIGQUIT);
    // The empty listen_addresses switches TCP off, so the cluster takes no port and cannot clash
    // with another PostgreSQL on the machine. -F does without fsync, as the data need not survive
    // a crash.
    db->start(pgBin + QStringLiteral("/postgres"),
              {QStringLiteral("-D"), dir.filePath(QStringLiteral("db")), QStringLiteral("-k"), sock,
               QStringLiteral("-c"), QStringLiteral("listen_addresses="), QStringLiteral("-F")});
    if (!db->waitForStarted(WebStartMs)) {
        failure = QStringLiteral("PostgreSQL did not start: %1").arg(db->errorString());
        return false;
    }
    // The wait also ends when the server has died, so that a failed start does not use up the full
    // two minutes. A true result therefore does not yet mean success, and the state is checked
    // again below.
    const bool up = WaitUntil(
        [&] {
            return db->state() != QProcess::Running ||
                   run(owner("postgres"), pgBin + QStringLiteral("/pg_isready"),
                       {QStringLiteral("-q"), QStringLiteral("-h"), sock, QStringLiteral("-U"),
                        QStringLiteral("postgres")});
        },
        CommandTimeoutMs);
    if (up && db->state() == QProcess::Running)
        return true;
    // The last 1000 bytes of the server's log go into the message, as the reason for a failed
    // start is usually at its end.
    QFile log(sock + QStringLiteral("/log"));
    log.open(QIODevice::ReadOnly);
    failure = QStringLiteral("PostgreSQL did not come up: %1")
                  .arg(QString::fromLocal8Bit(log.readAll().right(1000)));
    return false;
}

bool FeedReaderSite::writeWebConfig()
{
    const QString root = dir.filePath(QStringLiteral("web")),
                  log = dir.filePath(QStringLiteral("web.log"));
    QDir().mkpath(root);
    // The LoadModule lines must stand before the other directives, because Apache rejects a
    // directive whose module is not loaded yet; DirectoryIndex, for example, belongs to mod_dir.
    // One line reads: LoadModule dir_module /usr/lib/apache2/modules/mod_dir.so.
    QString modules;
    for (const auto &[name, file] : {std::pair{"mpm_prefork_module", "mod_mpm_prefork.so"},
                                     {"authz_core_module", "mod_authz_core.so"},
                                     {"mime_module", "mod_mime.so"},
                                     {"dir_module", "mod_dir.so"},
                                     {"php_module", PhpModule}})
        modules += QStringLiteral("LoadModule %1 %2/%3\n")
                       .arg(QLatin1String(name), QLatin1String(ApacheModules), QLatin1String(file));
    // The markers are %1 the web folder, %2 the port, %3 the User and Group lines, %4 the log, %5
    // the web root and %6 the folder of our config.php. %3 is empty unless the test is root, as
    // other users cannot switch. arg() replaces just a percent sign followed by a digit, so the
    // %h, %t and %D of the log format reach Apache unchanged.
    QFile config(root + QStringLiteral("/apache2.conf"));
    if (!config.open(QIODevice::WriteOnly)) {
        failure = QStringLiteral("cannot write %1").arg(config.fileName());
        return false;
    }
    // Workers at once: the page loads its scripts in parallel, and the
    // browser keeps them, as Apache says when they changed.
    config.write(
        (modules +
         QStringLiteral(
             "ServerRoot \"%1\"\n"
             "ServerName 127.0.0.1\n"
             "Listen 127.0.0.1:%2\n"
             "PidFile \"%1/apache2.pid\"\n"
             "DefaultRuntimeDir \"%1\"\n"
             "Mutex file:%1 default\n"
             "%3"
             "StartServers 4\nMinSpareServers 2\nMaxSpareServers 6\nMaxRequestWorkers 8\n"
             "ErrorLog \"%4\"\n"
             "LogLevel warn\n"
             "LogFormat \"%h %t \\\"%r\\\" %>s %b %D\" plain\n"
             "CustomLog \"%4\" plain\n"
             "TypesConfig /etc/mime.types\n"
             "DocumentRoot \"%5\"\n"
             "DirectoryIndex index.php\n"
             "<Directory />\n  AllowOverride None\n  Require all denied\n</Directory>\n"
             "<Directory \"%5\">\n  Require all granted\n</Directory>\n"
             "<FilesMatch \"\\.php$\">\n  SetHandler application/x-httpd-php\n</FilesMatch>\n"
             // The package's config.php is the administrator's; ours comes
             // first on the include path, to which the pages add their own.
             "php_value include_path \"%6:.:/usr/share/php\"\n"
             "php_admin_flag display_errors off\n"
             "php_admin_flag log_errors on\n")
             .arg(root, QString::number(port),
                  ::geteuid() == 0 ? QStringLiteral("User www-data\nGroup www-data\n") : QString(),
                  log, QString::fromLatin1(WebRoot), dir.filePath(QStringLiteral("conf"))))
            .toUtf8());
    // The file is closed and flushed on leaving this method, so it is complete before start() goes
    // on to startWeb().
    return true;
}

QString FeedReaderSite::webLog() const
{
    QFile log(dir.filePath(QStringLiteral("web.log")));
    // A log that cannot be opened gives an empty string. The server's output, its errors and its
    // request lines all go to this one file.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool FeedReaderSite::startWeb()
{
    // A running server is kept, as a second one could not bind the same port. One that has ended
    // by itself is replaced.
    if (web && web->state() != QProcess::NotRunning)
        return true;
    web = std::make_unique<QProcess>();
    web->setWorkingDirectory(dir.path());
    web->setStandardOutputFile(dir.filePath(QStringLiteral("web.log")), QIODevice::Append);
    web->setStandardErrorFile(dir.filePath(QStringLiteral("web.log")), QIODevice::Append);
    // Apache drops to www-data for its workers itself.
    StartGroup(*web, std::nullopt, SIGTERM);
    // -DFOREGROUND keeps Apache from detaching. The process started here stays the server, which
    // EndGroup and the death signal both rely on.
    web->start(QString::fromLatin1(Apache),
               {QStringLiteral("-DFOREGROUND"), QStringLiteral("-d"),
                dir.filePath(QStringLiteral("web")), QStringLiteral("-f"),
                dir.filePath(QStringLiteral("web/apache2.conf"))});
    if (!web->waitForStarted(WebStartMs)) {
        failure = QStringLiteral("Apache did not start: %1").arg(web->errorString());
        return false;
    }
    return waitForWeb(true);
}

bool FeedReaderSite::stopWeb()
{
    // EndGroup also clears web, so a later startWeb() makes a new process from the same settings
    // file and port.
    EndGroup(web, SIGTERM);
    return waitForWeb(false);
}

bool FeedReaderSite::waitForWeb(bool up)
{
    const bool reached = WaitUntil(
        [&] {
            // A dead server ends the wait early when waiting for it to come up; the check after
            // the wait turns that into a failure with the end of the log.
            if (up && (!web || web->state() == QProcess::NotRunning))
                return true;
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            // One test for both directions: with up true a connection must succeed, with up false
            // it must fail.
            return s.waitForConnected(1000) == up;
        },
        WebStartMs);
    if (up && (!web || web->state() == QProcess::NotRunning)) {
        failure = QStringLiteral("Apache ended: %1").arg(webLog().right(1500));
        return false;
    }
    if (!reached)
        failure = up ? QStringLiteral("Apache does not answer on port %1").arg(port)
                     : QStringLiteral("port %1 still answers").arg(port);
    return reached;
}

bool FeedReaderSite::addItem(const QString &title)
{
    // The number makes guid and link unique, so two items with the same title are still two
    // entries. The first gets kw-item-1. It also moves on when the insert fails, so a number is
    // not used twice.
    ++items;
    const QString guid = Quoted(QStringLiteral("kw-item-%1").arg(items));
    // One statement inserts the article and, with the id it returns, the account's unread row for
    // it. The page thus cannot see one without the other. Feed 1 and owner 1 are the rows that
    // start() inserted.
    return sql(QStringLiteral("with e as (insert into ttrss_entries (title, guid, link, updated, "
                              "content, content_hash, date_entered, date_updated) values (%1, %2, "
                              "'http://news.example.org/%3', now(), %1, %2, now(), now()) "
                              "returning id) insert into ttrss_user_entries (ref_id, uuid, "
                              "feed_id, owner_uid, tag_cache, label_cache, unread) select id, '', "
                              "1, 1, '', '', true from e")
                   .arg(Quoted(title), guid)
                   .arg(items));
}

bool FeedReaderSite::readAll()
{
    // There is no condition, so every entry becomes read, and having no entries at all is a
    // success too.
    return sql(QStringLiteral("update ttrss_user_entries set unread = false"));
}

bool FeedReaderSite::endSessions()
{
    // The web server keeps running and the browser keeps its cookie, but the session stored on the
    // server side is gone.
    return sql(QStringLiteral("delete from ttrss_sessions"));
}

bool FeedReaderSite::sql(const QString &statement)
{
    // psql sends the text after -c as one request, which runs in one transaction unless it says
    // otherwise. The two inserts in start() are therefore kept together or not at all.
    return run(owner("postgres"), pgBin + QStringLiteral("/psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"),
                dir.filePath(QStringLiteral("run")), QStringLiteral("-U"),
                QStringLiteral("postgres"), QStringLiteral("-d"), QStringLiteral("ttrss"),
                QStringLiteral("-c"), statement});
}

bool FeedReaderSite::run(const QString &user, const QString &program, const QStringList &arguments,
                         QString *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A folder every user may enter: the tools look at their working folder.
    p.setWorkingDirectory(dir.path());
    RunAs(p, SystemAccount(user));
    p.start(program, arguments);
    // Blocks the caller for up to two minutes. The result is false on a timeout and also when the
    // program could not be started.
    const bool done = p.waitForFinished(CommandTimeoutMs);
    const QString said = QString::fromLocal8Bit(p.readAll());
    // Filled on failure as well, with standard output and standard error in one text.
    if (output)
        *output = said;
    // A crash and a non-zero code both count as failure, and so does the 126 of a child that could
    // not change its user.
    if (done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    if (!done)
        p.kill();
    // The arguments are cut to their first 200 characters, since the SQL can be long, and the
    // output to its last 600, where the error usually stands.
    failure =
        QStringLiteral("%1 %2 failed: %3")
            .arg(QFileInfo(program).fileName(), arguments.join(u' ').left(200), said.right(600));
    return false;
}
