#include "notifier/profiles/titleguess.h"

#include "locale/gettext.h"

#include <QRegularExpression>

namespace kwillwatch {

TitleGuess GuessFromTitle(const QString &title)
{
    static const QRegularExpression bracketed(QStringLiteral("\\((\\d+)\\)"));
    static const QRegularExpression plain(QStringLiteral("\\d+"));
    const bool brackets = bracketed.match(title).hasMatch();
    TitleGuess guess;
    if (brackets || plain.match(title).hasMatch()) {
        Reading r;
        r.label = _(QStringLiteral("Title"));
        r.kind = ReadingKind::Title;
        r.expression = brackets ? QStringLiteral("\\((\\d+)\\)") : QStringLiteral("(\\d+)");
        r.alert = AlertRule::Up;
        r.absent = AbsentValue::Zero;
        guess.reading = r;
    }
    guess.name = QString(title).remove(brackets ? bracketed : plain).simplified();
    return guess;
}

} // namespace kwillwatch
