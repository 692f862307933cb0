/*
 * Decides after each check of a watch which readings are news and when to tell of trouble.
 * conclude swaps each new value into last and its numbers into remembered, then has Alerts compare
 * the value with what stood there before. The two "told" flags both hold back repeated notices and
 * give status its answer. last and remembered follow the rules by index, so setRules sizes all
 * three alike.
 */
#include "notifier/watchcore/watchcore.h"

#include "notifier/watchcore/values.h"

#include <utility>

namespace kwillwatch {

namespace {

// A value without a number changes nothing here: after 40, "n/a" and 35, the 35 is still compared
// with 40.
ReadingNumbers Remember(ReadingNumbers numbers, const QString &value)
{
    const std::optional<double> amount = ReadAmount(value);
    if (!amount)
        return numbers;
    numbers.amount = amount;
    numbers.lowest = qMin(numbers.lowest.value_or(*amount), *amount);
    numbers.highest = qMax(numbers.highest.value_or(*amount), *amount);
    return numbers;
}

} // namespace

bool Alerts(const ReadingRule &rule, const QString &previous, const ReadingNumbers &before,
            const QString &value)
{
    if (rule.quiet.contains(value))
        return false;
    switch (rule.alert) {
    case AlertRule::Changes:
        return value != previous;
    case AlertRule::Up: {
        const std::optional<qint64> number = ReadNumber(value);
        return number && *number > ReadNumber(previous).value_or(0);
    }
    case AlertRule::Contains:
        return !rule.text.isEmpty() && value.contains(rule.text, Qt::CaseInsensitive) &&
               !previous.contains(rule.text, Qt::CaseInsensitive);
    // These conditions all need an amount, so it is read once below and the second switch tells
    // them apart.
    case AlertRule::Down:
    case AlertRule::Above:
    case AlertRule::Below:
    case AlertRule::Lowest:
    case AlertRule::Highest:
        break;
    }
    const std::optional<double> amount = ReadAmount(value);
    if (!amount)
        return false;
    switch (rule.alert) {
    case AlertRule::Down:
        return before.amount && *amount < *before.amount;
    // With a limit of 40, going from 40 to 41 alerts and from 41 to 45 does not.
    case AlertRule::Above:
        return before.amount && *before.amount <= rule.limit && *amount > rule.limit;
    case AlertRule::Below:
        return before.amount && *before.amount >= rule.limit && *amount < rule.limit;
    case AlertRule::Lowest:
        return before.lowest && *amount < *before.lowest;
    case AlertRule::Highest:
        return before.highest && *amount > *before.highest;
    default:
        return false;
    }
}

WatchCore::WatchCore(const QList<ReadingRule> &rules)
    : readingRules(rules), last(rules.size()), remembered(rules.size())
{
}

void WatchCore::setRules(const QList<ReadingRule> &rules, const QList<std::optional<QString>> &kept)
{
    readingRules = rules;
    last = kept;
    // A kept list shorter than the rules is filled up with empty values, so those readings start
    // afresh.
    last.resize(rules.size());
    remembered.fill(ReadingNumbers{}, rules.size());
    for (qsizetype i = 0; i < last.size(); ++i) {
        if (last[i])
            remembered[i] = Remember({}, *last[i]);
    }
    badChecks = 0;
}

void WatchCore::setRecords(int reading, std::optional<double> lowest, std::optional<double> highest)
{
    if (reading < 0 || reading >= remembered.size())
        return;
    ReadingNumbers &n = remembered[reading];
    // Merging can only widen the range: with 30 already seen, a recorded lowest of 35 changes
    // nothing.
    if (lowest)
        n.lowest = qMin(n.lowest.value_or(*lowest), *lowest);
    if (highest)
        n.highest = qMax(n.highest.value_or(*highest), *highest);
}

WatchCore::Decision WatchCore::conclude(const Conclusion &conclusion, const QDateTime &when)
{
    Decision decision;
    // Set whatever the outcome, so even a failed check ends NotChecked.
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
        // The flag is exchanged only once the count is reached; the other way round, the first bad
        // check would set it and the notice would never come.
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
        // The older value stays in last, and the next one read is compared with that.
        if (!value)
            continue;
        const std::optional<QString> previous = std::exchange(last[i], *value);
        // before must hold the numbers without this value; otherwise a new lowest would be
        // compared with itself and never alert.
        const ReadingNumbers before = std::exchange(remembered[i], Remember(remembered[i], *value));
        if (previous && Alerts(readingRules[i], *previous, before, *value))
            decision.changes.append(
                {static_cast<int>(i), readingRules[i].label, *previous, *value});
    }
    return decision;
}

WatchStatus WatchCore::status() const
{
    if (!checkedAt.isValid())
        return WatchStatus::NotChecked;
    // Both flags can be set, when a sign-in page follows a "cannot read" notice; being signed out
    // then wins.
    if (signedOutTold)
        return WatchStatus::SignedOut;
    if (cannotReadTold)
        return WatchStatus::CannotRead;
    return WatchStatus::Ok;
}

} // namespace kwillwatch
