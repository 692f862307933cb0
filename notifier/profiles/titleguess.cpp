/*
 * Splits a page title into a name for a profile and, when the title holds a digit, a Title reading
 * of that number.
 */
#include "notifier/profiles/titleguess.h"

#include "locale/gettext.h"

#include <QRegularExpression>

namespace kwillwatch {

TitleGuess GuessFromTitle(const QString &title)
{
    // "(3) Inbox", "Inbox (1,234)", "(99+) Chat": the count changes, the
    // name must not.
    static const QRegularExpression plain(QStringLiteral("\\((\\d+)\\)"));
    static const QRegularExpression count(QStringLiteral("\\((\\d[\\d,.\\s]*)\\+?\\)"));
    static const QRegularExpression bare(QStringLiteral("(\\d+)"));
    const QRegularExpression *found = count.match(title).hasMatch()  ? &count
                                      : bare.match(title).hasMatch() ? &bare
                                                                     : nullptr;
    TitleGuess guess;
    if (found) {
        Reading r;
        r.label = _(QStringLiteral("Title"));
        r.kind = ReadingKind::Title;
        // The plainest pattern that reads the title's count.
        r.expression =
            found == &count && plain.match(title).hasMatch() ? plain.pattern() : found->pattern();
        r.alert = AlertRule::Up;
        r.absent = AbsentValue::Zero;
        guess.reading = r;
    }
    // The wider expression removes the counts even when the reading got the plain pattern, so "(3)
    // Inbox (99+)" leaves "Inbox"; simplified() closes the gaps left behind.
    guess.name = found ? QString(title).remove(*found).simplified() : title.simplified();
    return guess;
}

} // namespace kwillwatch
