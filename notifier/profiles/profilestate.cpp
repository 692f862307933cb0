#include "notifier/profiles/profilestate.h"

#include "locale/gettext.h"

namespace kwillwatch {

namespace {

// Names in log lines and notices are cut to this many characters.
constexpr int kNameInText = 60;

ReadResult ResultAt(const QList<ReadResult> &results, qsizetype i)
{
    return i < results.size() ? results[i] : ReadResult();
}

} // namespace

Conclusion ConcludePage(const WatchProfile &profile, const QList<ReadResult> &results,
                        const QString &finalUrl, bool passwordField, bool anchorFound)
{
    Conclusion c;
    // A sign-in page may show anything, a count of 0 among it: none of it is
    // the profile's.
    if (passwordField || !profile.isOwnPage(finalUrl) || profile.isSignInPage(finalUrl)) {
        c.kind = Conclusion::SignedOut;
        return c;
    }
    // Without an anchor, what the readings find recognises the page, and a
    // reading that declares its absence (a title without its "(N)") finds
    // that: nothing unread is no page that cannot be read.
    bool found = false;
    for (qsizetype i = 0; i < profile.readings.size(); ++i) {
        const ReadResult::Status status = ResultAt(results, i).status;
        found = found || status == ReadResult::Value ||
                (status == ReadResult::NoValue && profile.anchor.isEmpty() &&
                 profile.readings[i].absentValue());
    }
    if (!found && !(anchorFound && !profile.anchor.isEmpty())) {
        c.kind = Conclusion::Blind;
        return c;
    }
    c.kind = Conclusion::Read;
    for (qsizetype i = 0; i < profile.readings.size(); ++i) {
        const ReadResult r = ResultAt(results, i);
        if (r.status == ReadResult::Value)
            c.values << r.value;
        else if (r.status == ReadResult::NoValue)
            c.values << profile.readings[i].absentValue();
        else
            c.values << std::nullopt; // cannot tell: the last value stays
    }
    return c;
}

QString StatusWord(WatchStatus status)
{
    switch (status) {
    case WatchStatus::NotChecked:
        return _(QStringLiteral("Not checked yet"));
    case WatchStatus::SignedOut:
        return _(QStringLiteral("Signed out"));
    case WatchStatus::CannotRead:
        return _(QStringLiteral("Cannot read"));
    case WatchStatus::Ok:
        break;
    }
    return _(QStringLiteral("OK"));
}

Alert ProfileAlert(const QString &name, const QString &address, const QList<ReadingChange> &changes)
{
    Alert alert;
    alert.watch = name;
    alert.address = address;
    alert.changes = changes;
    QStringList parts;
    for (const ReadingChange &change : changes)
        // "Unread: 3", with the language's own space before the colon.
        parts << _(QStringLiteral("%1: %2")).arg(CapValue(change.label, kNameInText), change.value);
    alert.title = parts.join(QStringLiteral("; "));
    alert.line = _(QStringLiteral("%1: %2")).arg(CapValue(name, kNameInText), alert.title);
    alert.heading = QStringLiteral("Kwillwatch: ") + CapValue(name, kNameInText);
    return alert;
}

ProfileState::ProfileState(const WatchProfile &profile) : current(profile), core(profile.rules()) {}

void ProfileState::setProfile(const WatchProfile &profile)
{
    // A reading keeps its value when it is still there as it was, wherever it
    // has moved in the list.
    QList<std::optional<QString>> kept(profile.readings.size());
    QList<ReadingNumbers> keptNumbers(profile.readings.size());
    QList<bool> taken(current.readings.size(), false);
    bool edited =
        profile.readings.size() != current.readings.size() || profile.anchor != current.anchor;
    for (qsizetype i = 0; i < profile.readings.size(); ++i) {
        qsizetype j = 0;
        while (j < current.readings.size() &&
               (taken[j] || current.readings[j] != profile.readings[i]))
            ++j;
        if (j < current.readings.size()) {
            taken[j] = true;
            kept[i] = core.values().value(j);
            keptNumbers[i] = core.numbers(int(j));
        } else {
            edited = true;
        }
    }
    current = profile;
    if (!edited)
        return;
    core.setRules(profile.rules(), kept);
    // A reading kept keeps its records too.
    for (qsizetype i = 0; i < keptNumbers.size(); ++i)
        core.setRecords(int(i), keptNumbers[i].lowest, keptNumbers[i].highest);
}

CheckNews ProfileState::checked(const QList<ReadResult> &results, const QString &finalUrl,
                                bool passwordField, const QDateTime &when, bool anchorFound)
{
    const Conclusion c = ConcludePage(current, results, finalUrl, passwordField, anchorFound);
    CheckNews outcome = told(core.conclude(c, when));
    outcome.concluded = c.kind;
    if (c.kind == Conclusion::SignedOut)
        return outcome;
    // Away from the page nothing was read, so nothing is wrong with the readings.
    const QString name = CapValue(current.name, kNameInText);
    QStringList log;
    for (qsizetype i = 0; i < current.readings.size(); ++i) {
        const ReadResult result = ResultAt(results, i);
        const QString label = CapValue(current.readings[i].label, kNameInText);
        if (result.status == ReadResult::TooCostly)
            log << _(QStringLiteral("%1: reading %2: the pattern is too costly")).arg(name, label);
        else if (result.status == ReadResult::Error)
            log << _(QStringLiteral("%1: reading %2: %3")).arg(name, label, CapValue(result.error));
    }
    outcome.log = log;
    return outcome;
}

CheckNews ProfileState::unreachable(const QDateTime &when)
{
    Conclusion c;
    c.kind = Conclusion::Unreachable;
    CheckNews outcome = told(core.conclude(c, when));
    outcome.concluded = c.kind;
    return outcome;
}

CheckNews ProfileState::told(const WatchCore::Decision &decision)
{
    CheckNews outcome;
    outcome.changes = decision.changes;
    outcome.notice = decision.notice;
    const QString name = CapValue(current.name, kNameInText);
    if (decision.notice == NoticeKind::SignedOut)
        outcome.notices << _(QStringLiteral("You are signed out of %1. Sign in again in the "
                                            "Kwillwatch window."))
                               .arg(name);
    else if (decision.notice == NoticeKind::CannotRead)
        outcome.notices << _(QStringLiteral("Kwillwatch cannot read %1 any more.")).arg(name);
    return outcome;
}

} // namespace kwillwatch
