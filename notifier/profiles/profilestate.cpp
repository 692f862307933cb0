#include "notifier/profiles/profilestate.h"

#include "locale/gettext.h"

#include <algorithm>
#include <utility>

namespace kwillwatch {

namespace {

// Names in log lines and notices are cut to this many characters.
constexpr int kNameInText = 60;

bool Alerts(const Reading &reading, const QString &previous, const QString &value)
{
    if (reading.quiet.contains(value))
        return false;
    if (reading.alert == AlertRule::Changes)
        return value != previous;
    const std::optional<qint64> number = ReadNumber(value);
    return number && *number > ReadNumber(previous).value_or(0);
}

ReadResult ResultAt(const QList<ReadResult> &results, qsizetype i)
{
    return i < results.size() ? results[i] : ReadResult();
}

bool AnyValue(const QList<ReadResult> &results, qsizetype readings)
{
    for (qsizetype i = 0; i < readings && i < results.size(); ++i) {
        if (results[i].status == ReadResult::Value)
            return true;
    }
    return false;
}

} // namespace

ProfileState::ProfileState(const WatchProfile &profile)
    : current(profile), baselines(profile.readings.size())
{
}

void ProfileState::setProfile(const WatchProfile &profile)
{
    // A reading keeps its value when it is still there as it was, wherever it
    // has moved in the list.
    QList<std::optional<QString>> kept(profile.readings.size());
    QList<bool> taken(current.readings.size(), false);
    bool edited = profile.readings.size() != current.readings.size();
    for (qsizetype i = 0; i < profile.readings.size(); ++i) {
        qsizetype j = 0;
        while (j < current.readings.size() &&
               (taken[j] || current.readings[j] != profile.readings[i]))
            ++j;
        if (j < current.readings.size()) {
            taken[j] = true;
            kept[i] = baselines[j];
        } else {
            edited = true;
        }
    }
    current = profile;
    baselines = kept;
    // After a blind episode nothing remembered is current any more.
    if (edited && integrity.restartBlindCount())
        std::fill(baselines.begin(), baselines.end(), std::nullopt);
}

CheckOutcome ProfileState::checked(const QList<ReadResult> &results, const QString &finalUrl,
                                   bool passwordField, const QDateTime &when)
{
    CheckOutcome outcome;
    last = when;
    const QString name = CapValue(current.name, kNameInText);
    const bool onPage = current.isOwnPage(finalUrl);
    const bool anyValue = AnyValue(results, current.readings.size());
    const bool signedOut =
        onPage ? passwordField && !anyValue : current.isSignInPage(finalUrl) || passwordField;
    if (signedOut) {
        // Not blind: what the page holds is known, and the user was told.
        if (integrity.signedOut())
            outcome.notices << _(QStringLiteral("You are signed out of %1. Sign in again in the "
                                                "Kwillwatch window."))
                                   .arg(name);
        return outcome;
    }
    if (onPage) {
        integrity.reachedPage();
        readOwnPage(results, &outcome);
    }
    // Another page than the profile's reads nothing of it.
    if (!onPage || !anyValue) {
        if (integrity.sawNothing())
            outcome.notices << _(QStringLiteral("Kwillwatch cannot read %1 any more.")).arg(name);
    }
    return outcome;
}

void ProfileState::readOwnPage(const QList<ReadResult> &results, CheckOutcome *outcome)
{
    const QString name = CapValue(current.name, kNameInText);
    for (qsizetype i = 0; i < current.readings.size(); ++i) {
        const ReadResult result = ResultAt(results, i);
        const QString label = CapValue(current.readings[i].label, kNameInText);
        if (result.status == ReadResult::TooCostly)
            outcome->log
                << _(QStringLiteral("%1: reading %2: the pattern is too costly")).arg(name, label);
        else if (result.status == ReadResult::Error)
            outcome->log
                << _(QStringLiteral("%1: reading %2: %3")).arg(name, label, CapValue(result.error));
    }
    if (!AnyValue(results, current.readings.size()))
        return;
    // The end of a blind episode: what is read now starts afresh.
    if (integrity.sawSomething())
        std::fill(baselines.begin(), baselines.end(), std::nullopt);

    for (qsizetype i = 0; i < current.readings.size(); ++i) {
        const ReadResult result = ResultAt(results, i);
        if (result.status != ReadResult::Value)
            continue;
        const std::optional<QString> previous = std::exchange(baselines[i], result.value);
        if (!outcome->alert && previous && Alerts(current.readings[i], *previous, result.value))
            outcome->alert = ReadingChange{static_cast<int>(i), current.readings[i].label,
                                           *previous, result.value};
    }
}

CheckOutcome ProfileState::gaveUp()
{
    return {};
}

CheckOutcome ProfileState::unanswered(const QDateTime &when)
{
    CheckOutcome outcome;
    last = when;
    if (integrity.sawNothing())
        outcome.notices << _(QStringLiteral("Kwillwatch cannot read %1 any more."))
                               .arg(CapValue(current.name, kNameInText));
    return outcome;
}

ProfileStatus ProfileState::status() const
{
    if (!last.isValid())
        return ProfileStatus::NotChecked;
    if (integrity.signedOutEpisode())
        return ProfileStatus::SignedOut;
    if (integrity.blind())
        return ProfileStatus::CannotRead;
    return ProfileStatus::Ok;
}

} // namespace kwillwatch
