#include "notifier/watchcore/watchcore.h"

#include "notifier/watchcore/values.h"

#include <utility>

namespace kwillwatch {

bool Alerts(const ReadingRule &rule, const QString &previous, const QString &value)
{
    if (rule.quiet.contains(value))
        return false;
    if (rule.alert == AlertRule::Changes)
        return value != previous;
    const std::optional<qint64> number = ReadNumber(value);
    return number && *number > ReadNumber(previous).value_or(0);
}

WatchCore::WatchCore(const QList<ReadingRule> &rules) : readingRules(rules), last(rules.size()) {}

void WatchCore::setRules(const QList<ReadingRule> &rules, const QList<std::optional<QString>> &kept)
{
    readingRules = rules;
    last = kept;
    last.resize(rules.size());
    badChecks = 0;
}

WatchCore::Decision WatchCore::conclude(const Conclusion &conclusion, const QDateTime &when)
{
    Decision decision;
    checkedAt = when;
    switch (conclusion.kind) {
    case Conclusion::SignedOut:
        if (!std::exchange(signedOutTold, true))
            decision.notice = NoticeKind::SignedOut;
        return decision;
    case Conclusion::Blind:
        // A page of the watch was reached: whatever ended the session is over.
        signedOutTold = false;
        [[fallthrough]];
    case Conclusion::Unreachable:
        if (++badChecks >= BadChecksBeforeNotice && !std::exchange(cannotReadTold, true))
            decision.notice = NoticeKind::CannotRead;
        return decision;
    case Conclusion::Read:
        break;
    }
    signedOutTold = false;
    cannotReadTold = false;
    badChecks = 0;
    for (qsizetype i = 0; i < readingRules.size() && i < conclusion.values.size(); ++i) {
        const std::optional<QString> &value = conclusion.values[i];
        if (!value)
            continue;
        const std::optional<QString> previous = std::exchange(last[i], *value);
        if (previous && Alerts(readingRules[i], *previous, *value))
            decision.changes.append(
                {static_cast<int>(i), readingRules[i].label, *previous, *value});
    }
    return decision;
}

WatchStatus WatchCore::status() const
{
    if (!checkedAt.isValid())
        return WatchStatus::NotChecked;
    if (signedOutTold)
        return WatchStatus::SignedOut;
    if (cannotReadTold)
        return WatchStatus::CannotRead;
    return WatchStatus::Ok;
}

} // namespace kwillwatch
