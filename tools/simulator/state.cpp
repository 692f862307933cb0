/*
 * Holds everything the simulator's answers depend on: posts, counters, chosen faults and a log of
 * requests per path. Control queries change it through applyControl(), which validates in one pass
 * and stores in a second, and toJson() reports it back using the same name tables. demoTick()
 * changes the posts and the notification count without a control request. The newest post comes
 * first, and its time is the one time() reports, so the post list must not become empty.
 */
#include "state.h"

#include <QRandomGenerator>
#include <QTime>

#include <array>
#include <optional>

namespace kwsim {

namespace {

// Names for fault=. SignInHere is absent, so only the profile pages can be given it, through
// pagefault=.
constexpr std::array<std::pair<const char *, StreamFault>, 7> streamFaults{{
    {"none", StreamFault::None},
    {"500", StreamFault::Error500},
    {"nomarkers", StreamFault::NoMarkers},
    {"slow", StreamFault::Slow},
    {"close", StreamFault::Close},
    {"markup", StreamFault::Markup},
    {"signedout", StreamFault::SignedOut},
}};

// The profile pages have no marker, so nomarkers means nothing to them.
constexpr std::array<std::pair<const char *, std::optional<StreamFault>>, 8> pageFaults{{
    {"same", std::nullopt},
    {"none", StreamFault::None},
    {"500", StreamFault::Error500},
    {"slow", StreamFault::Slow},
    {"close", StreamFault::Close},
    {"markup", StreamFault::Markup},
    {"signedout", StreamFault::SignedOut},
    {"signinhere", StreamFault::SignInHere},
}};

// Read in both directions: fromName() parses versionfault= with it and toName() reports the
// current value.
constexpr std::array<std::pair<const char *, VersionFault>, 9> versionFaults{{
    {"none", VersionFault::None},
    {"404", VersionFault::NotFound},
    {"500", VersionFault::Error500},
    {"redirect", VersionFault::Redirect},
    {"stall", VersionFault::Stall},
    {"crlf", VersionFault::Crlf},
    {"long21", VersionFault::Long21},
    {"len20", VersionFault::Len20},
    {"endless", VersionFault::Endless},
}};

// An empty result means the name is unknown. With pageFaults the result is an optional inside an
// optional: "same" gives a filled outer one holding an empty inner one, while an unknown name
// leaves the outer one empty.
template <typename Enum, std::size_t N>
std::optional<Enum> fromName(const std::array<std::pair<const char *, Enum>, N> &table,
                             const QString &name)
{
    for (const auto &[text, value] : table) {
        if (name == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

// A value missing from the table gives an empty string, so a new enum value needs a table entry to
// show up in the JSON.
template <typename Enum, std::size_t N>
QString toName(const std::array<std::pair<const char *, Enum>, N> &table, Enum value)
{
    for (const auto &[text, v] : table) {
        if (v == value)
            return QString::fromLatin1(text);
    }
    return {};
}

QList<Post> initialPosts()
{
    return {
        {QStringLiteral("Ada Lovelace"),
         QStringLiteral("Finished the notes on the analytical engine. Footnote G is longer than "
                        "the article."),
         QStringLiteral("09:41")},
        {QStringLiteral("Grace Hopper"),
         QStringLiteral("Found a moth in relay 70, panel F. Taped it into the log book."),
         QStringLiteral("08:15")},
        {QStringLiteral("Alan Turing"),
         QStringLiteral("Morning run done: 26 miles. Thinking about morphogenesis again."),
         QStringLiteral("07:02")},
    };
}

const QStringList demoLines{
    QStringLiteral("New photos from the hike are up."),
    QStringLiteral("Does anyone have a spare soldering iron tip?"),
    QStringLiteral("The coffee machine on the second floor works again."),
    QStringLiteral("Reading group moves to Thursday."),
};

} // namespace

SimulatorState::SimulatorState(const QString &linkedHost, const QString &version)
    : posts(initialPosts()), versionText(version), linked(linkedHost)
{
    // Each 64-bit number is padded to 16 hex digits, so the token has 32 characters even when a
    // number starts with zeros; 0xff alone would otherwise add just two.
    for (int i = 0; i < 2; ++i)
        token +=
            QString::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, u'0');
}

QString SimulatorState::applyControl(const QUrlQuery &query)
{
    // Check everything first so a bad request changes nothing.
    const auto items = query.queryItems(QUrl::FullyDecoded);
    std::optional<StreamFault> newFault;
    std::optional<VersionFault> newVersionFault;
    std::optional<int> newSlow;
    // The outer optional says whether pagefault was given, the inner one whether it names a fault
    // of its own or follows the stream.
    std::optional<std::optional<StreamFault>> newPageFault;
    std::optional<int> newUnread;
    std::optional<bool> newLate;
    // When one of the keys parsed here is repeated, each value must be valid and the last one
    // wins.
    for (const auto &[key, value] : items) {
        if (key == QLatin1String("fault")) {
            newFault = fromName(streamFaults, value);
            if (!newFault)
                return QStringLiteral("unknown fault: ") + value;
        } else if (key == QLatin1String("versionfault")) {
            newVersionFault = fromName(versionFaults, value);
            if (!newVersionFault)
                return QStringLiteral("unknown versionfault: ") + value;
        } else if (key == QLatin1String("slow")) {
            bool ok = false;
            // Text that is not a whole number clears ok, so "5s" is refused like 3601.
            const int seconds = value.toInt(&ok);
            if (!ok || seconds < 0 || seconds > 3600)
                return QStringLiteral("slow must be 0 to 3600 seconds: ") + value;
            newSlow = seconds;
        } else if (key == QLatin1String("pagefault")) {
            newPageFault = fromName(pageFaults, value);
            if (!newPageFault)
                return QStringLiteral("unknown pagefault: ") + value;
        } else if (key == QLatin1String("unread")) {
            // Each unread message is a table row: keep the page a page.
            bool ok = false;
            const int n = value.toInt(&ok);
            if (!ok || n < 0 || n > 1000)
                return QStringLiteral("unread must be 0 to 1000: ") + value;
            newUnread = n;
        } else if (key == QLatin1String("inboxlate")) {
            if (value != QLatin1String("0") && value != QLatin1String("1"))
                return QStringLiteral("inboxlate must be 0 or 1: ") + value;
            newLate = value == QLatin1String("1");
        } else if (key != QLatin1String("time") && key != QLatin1String("count") &&
                   key != QLatin1String("marker") && key != QLatin1String("version") &&
                   key != QLatin1String("download") && key != QLatin1String("clear") &&
                   key != QLatin1String("order") && key != QLatin1String("token")) {
            return QStringLiteral("unknown key: ") + key;
        }
    }
    // A missing token reads as an empty string, which cannot equal the 32-digit one. This check
    // must stay ahead of the second pass, which stores the path.
    if (query.hasQueryItem(QStringLiteral("download")) &&
        query.queryItemValue(QStringLiteral("token")) != token)
        return QStringLiteral("download needs token=<control_token>");

    // Nothing below may refuse the request, or part of it would already be applied.
    for (const auto &[key, value] : items) {
        if (key == QLatin1String("time"))
            posts.first().time = value;
        else if (key == QLatin1String("count"))
            notificationCount = value;
        else if (key == QLatin1String("marker"))
            markerText = value;
        else if (key == QLatin1String("version"))
            versionText = value;
        else if (key == QLatin1String("download"))
            download = value;
        else if (key == QLatin1String("order"))
            orderStatus = value;
        else if (key == QLatin1String("clear")) {
            // The value of clear is ignored. It resets the request log and both click counters,
            // and leaves faults and page contents alone.
            records.clear();
            badgeClicks = pageClicks = 0;
        }
    }
    if (newFault)
        streamFault = *newFault;
    if (newVersionFault)
        vFault = *newVersionFault;
    if (newSlow)
        slow = *newSlow;
    // This removes the outer optional only; for "same" the setting becomes empty and pageFault()
    // falls back to the stream's fault.
    if (newPageFault)
        pageFaultSetting = *newPageFault;
    if (newUnread)
        unreadCount = *newUnread;
    if (newLate)
        lateBadge = *newLate;
    return {};
}

QJsonObject SimulatorState::toJson() const
{
    QJsonObject requests;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        requests.insert(
            it.key(),
            QJsonObject{{QStringLiteral("count"), it->count},
                        {QStringLiteral("query"), it->query},
                        {QStringLiteral("cookie"), QString::fromLatin1(it->cookie)},
                        {QStringLiteral("accept"), QString::fromLatin1(it->accept)},
                        {QStringLiteral("useragent"), QString::fromLatin1(it->userAgent)}});
    }
    return QJsonObject{
        {QStringLiteral("time"), time()},
        {QStringLiteral("count"), notificationCount},
        {QStringLiteral("marker"), markerText},
        {QStringLiteral("fault"), toName(streamFaults, streamFault)},
        {QStringLiteral("slow"), slow},
        {QStringLiteral("version"), versionText},
        {QStringLiteral("versionfault"), toName(versionFaults, vFault)},
        {QStringLiteral("download"), download},
        {QStringLiteral("linkedhost"), linked},
        {QStringLiteral("unread"), unreadCount},
        {QStringLiteral("order"), orderStatus},
        {QStringLiteral("inboxlate"), lateBadge},
        {QStringLiteral("pagefault"), toName(pageFaults, pageFaultSetting)},
        {QStringLiteral("clicks"), badgeClicks},
        {QStringLiteral("pageclicks"), pageClicks},
        {QStringLiteral("requests"), requests},
    };
}

void SimulatorState::recordRequest(const QString &path, const QString &query,
                                   const QList<QPair<QByteArray, QByteArray>> &headers)
{
    // The first request to a path creates its record with a count of 0.
    PathRecord &record = records[path];
    ++record.count;
    record.query = query;
    // Headers from the previous request are dropped, so one that is absent now shows as empty
    // instead of keeping its old value.
    record.cookie.clear();
    record.accept.clear();
    record.userAgent.clear();
    for (const auto &[name, value] : headers) {
        const QByteArray lower = name.toLower();
        // Several Cookie headers are joined in order: a=1 and b=2 become "a=1; b=2". For the other
        // two headers the last one wins.
        if (lower == "cookie")
            record.cookie = record.cookie.isEmpty() ? value : record.cookie + "; " + value;
        else if (lower == "accept")
            record.accept = value;
        else if (lower == "user-agent")
            record.userAgent = value;
    }
}

void SimulatorState::demoTick()
{
    ++demoTicks;
    // Now, or a minute after the newest post when that is already now, so every tick changes
    // the time the notifier compares.
    const QString now = QTime::currentTime().toString(QStringLiteral("HH:mm"));
    QString next = now;
    // With the newest post and the clock both at 12:34 the new post gets 12:35; addSecs() wraps,
    // so 23:59 is followed by 00:00.
    if (next == time()) {
        const QTime newest = QTime::fromString(time(), QStringLiteral("HH:mm"));
        next = (newest.isValid() ? newest.addSecs(60) : QTime::currentTime())
                   .toString(QStringLiteral("HH:mm"));
    }
    // The tick was counted already, so the first post uses index 1 of the four lines and the
    // fourth tick comes back to index 0.
    posts.prepend(
        {QStringLiteral("Demo Friend"), demoLines.at(demoTicks % demoLines.size()), next});
    // Drops the oldest posts from the end, so the list stays at six during a long demo.
    while (posts.size() > 6)
        posts.removeLast();
    if (demoTicks % 3 == 0) {
        bool ok = false;
        // A control request can set the count to any text; one that is not a number starts again
        // at 1.
        const int n = notificationCount.toInt(&ok);
        notificationCount = QString::number(ok ? n + 1 : 1);
    }
}

QByteArray SimulatorState::versionBody() const
{
    const QByteArray plain = versionText.toUtf8();
    switch (vFault) {
    case VersionFault::Crlf:
        return plain + "\r\n";
    case VersionFault::Long21:
        return (plain + "-").leftJustified(21, 'x', true);
    case VersionFault::Len20:
        return (plain + "-").leftJustified(20, 'x', true);
    // The remaining faults do not alter the text itself, so they get the plain version.
    default:
        return plain;
    }
}

} // namespace kwsim
