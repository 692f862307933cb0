/*
 * Decides which addresses belong to a profile and turns its readings into rules. isOwnPage() and
 * isSignInPage() both rest on IsUnderPrefix(), which passes both addresses through QUrl before it
 * compares them as text.
 */
#include "notifier/profiles/watchprofile.h"

#include <QUrl>

namespace kwillwatch {

namespace {

QString AsBrowserWrites(const QString &address)
{
    const QUrl url(address);
    return url.isValid() ? url.toString(QUrl::FullyEncoded) : address;
}

bool IsBoundary(QChar c)
{
    return c == u'/' || c == u'?' || c == u'#';
}

} // namespace

bool IsUnderPrefix(const QString &url, const QString &prefix)
{
    // An unset sign-in prefix must cover no page; startsWith() accepts an empty string for any
    // address.
    if (prefix.isEmpty())
        return false;
    const QString address = AsBrowserWrites(url);
    const QString start = AsBrowserWrites(prefix);
    if (!address.startsWith(start))
        return false;
    // The size test comes first, so at() is not asked for a position past the end.
    if (address.size() == start.size() || IsBoundary(address.at(start.size())))
        return true;
    const QChar last = start.back();
    return IsBoundary(last) || last == u'&' || last == u'=';
}

bool IsWebAddress(const QString &text)
{
    // StrictMode refuses malformed text that QUrl's default tolerant parsing would repair.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") &&
           !url.host().isEmpty();
}

bool WatchProfile::isOwnPage(const QString &url) const
{
    for (const QString &prefix : ownPages()) {
        if (IsUnderPrefix(url, prefix))
            return true;
    }
    return false;
}

std::optional<QString> Reading::absentValue() const
{
    switch (absent) {
    case AbsentValue::Zero:
        return QStringLiteral("0");
    case AbsentValue::None:
        return QStringLiteral("none");
    case AbsentValue::Nothing:
        break;
    }
    return std::nullopt;
}

QList<ReadingRule> WatchProfile::rules() const
{
    QList<ReadingRule> list;
    for (const Reading &r : readings)
        list << r.rule();
    return list;
}

bool WatchProfile::isSignInPage(const QString &url) const
{
    return IsUnderPrefix(url, signIn);
}

} // namespace kwillwatch
