/*
 * Turns a watch's recorded history into two table models and paints the changed words of text
 * values. HistoryTableModel merges values, troubles and events into one list of small rows that
 * point back into its own copy of the history, while TextChangesModel pairs a value of one reading
 * with the value before it. Both are filled by setHistory() inside a model reset and have no rows
 * until then. A word diff is worked out on first demand and kept for its row; it reaches
 * DiffDelegate as pieces through PiecesRole, and a screen reader as a sentence through
 * DescribeChange().
 */
#include "notifier/history/historytables.h"

#include "locale/gettext.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QTextDocument>

#include <algorithm>

namespace kwillwatch {

namespace {

// A break character becomes one space, so "\r\n" gives two. TextChangesModel both shows and
// compares values in this form, so the pieces of a diff match the text of the cell.
QString oneLine(QString text)
{
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

// Gives only the end of the span, since its start already stands in the row's time column.
// CannotRead and Read leave the switch for the general sentence below it.
QString troubleText(const HistorySpan &span)
{
    const QString until = HistoryTimeText(span.to);
    switch (span.outcome) {
    case CheckOutcome::SignedOut:
        return _(QStringLiteral("Signed out until %1")).arg(until);
    case CheckOutcome::Crashed:
        return _(QStringLiteral("The page crashed until %1")).arg(until);
    case CheckOutcome::CannotRead:
    case CheckOutcome::Read:
        break;
    }
    return _(QStringLiteral("Could not read the page until %1")).arg(until);
}

} // namespace

QString HistoryTimeText(const QDateTime &when)
{
    return QLocale().toString(when.toLocalTime(), QLocale::ShortFormat);
}

// Unchanged pieces are passed over and the rest gathered in two lists. With text "5 left", a
// Removed piece "8 " and an Added piece "5 " the result is "5 left (removed: 8; added: 5)". With
// nothing removed or added the text comes back without brackets.
QString DescribeChange(const QString &text, const QList<DiffPiece> &pieces)
{
    QStringList removed, added;
    for (const DiffPiece &p : pieces) {
        if (p.kind == DiffPiece::Removed)
            removed << p.text.trimmed();
        else if (p.kind == DiffPiece::Added)
            added << p.text.trimmed();
    }
    QStringList parts;
    if (!removed.isEmpty())
        parts << _(QStringLiteral("removed: %1")).arg(removed.join(QStringLiteral(", ")));
    if (!added.isEmpty())
        parts << _(QStringLiteral("added: %1")).arg(added.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return text;
    return text + QStringLiteral(" (") + parts.join(QStringLiteral("; ")) + u')';
}

HistoryTableModel::HistoryTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void HistoryTableModel::setHistory(const WatchHistory &h)
{
    beginResetModel();
    history = h;
    rows.clear();
    rows.reserve(history.values.size() + history.events.size() + history.troubles.size());
    // The stable sort below keeps the order of these three loops for rows of equal time: value,
    // then trouble, then event. Reordering the loops changes what the user sees.
    for (qsizetype i = 0; i < history.values.size(); ++i)
        rows.append({history.values[i].when.toMSecsSinceEpoch(), Kind::Value, i});
    for (qsizetype i = 0; i < history.troubles.size(); ++i)
        rows.append({history.troubles[i].from.toMSecsSinceEpoch(), Kind::Trouble, i});
    for (qsizetype i = 0; i < history.events.size(); ++i)
        rows.append({history.events[i].when.toMSecsSinceEpoch(), Kind::Event, i});
    // The newest first; at the same time, the value before what it caused.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Row &a, const Row &b) { return a.at > b.at; });
    endResetModel();
}

int HistoryTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int HistoryTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString HistoryTableModel::text(const Row &row, int column) const
{
    // value() returns an empty string for an index outside the list, so a reading without a label
    // leaves its cell empty.
    const auto label = [this](int reading) { return history.watch.labels.value(reading); };
    switch (row.kind) {
    case Kind::Value: {
        const HistoryValue &v = history.values[row.index];
        switch (column) {
        case TimeColumn:
            return HistoryTimeText(v.when);
        case ReadingColumn:
            return label(v.reading);
        case ValueColumn:
            return oneLine(v.text);
        default:
            return {};
        }
    }
    case Kind::Event: {
        const HistoryEvent &e = history.events[row.index];
        switch (column) {
        case TimeColumn:
            return HistoryTimeText(e.when);
        case ReadingColumn:
            return label(e.reading);
        case EventColumn:
            return (e.kind == HistoryEvent::Alert ? _(QStringLiteral("Alert: %1"))
                                                  : _(QStringLiteral("Notice: %1")))
                .arg(oneLine(e.text));
        default:
            return {};
        }
    }
    case Kind::Trouble: {
        const HistorySpan &s = history.troubles[row.index];
        if (column == TimeColumn)
            return HistoryTimeText(s.from);
        if (column == EventColumn)
            return troubleText(s);
        return {};
    }
    }
    return {};
}

QVariant HistoryTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return text(rows[index.row()], index.column());
    return {};
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return _(QStringLiteral("Time"));
    case ReadingColumn:
        return _(QStringLiteral("Reading"));
    case ValueColumn:
        return _(QStringLiteral("Value"));
    case EventColumn:
        return _(QStringLiteral("Event"));
    default:
        return {};
    }
}

TextChangesModel::TextChangesModel(QObject *parent) : QAbstractTableModel(parent) {}

// Values must come oldest first. One from before the stretch makes no row but still serves as the
// old text: with A at 8:00, B at 10:00, C at 12:00 and from at 9:00, the rows are B to C, then A
// to B. A first value with none before it is no change.
void TextChangesModel::setHistory(const WatchHistory &history, int reading, const QDateTime &from)
{
    beginResetModel();
    changes.clear();
    const HistoryValue *previous = nullptr;
    for (const HistoryValue &v : history.values) {
        if (v.reading != reading)
            continue;
        if (previous && v.when >= from)
            changes.append({v.when, previous->text, v.text});
        previous = &v;
    }
    std::reverse(changes.begin(), changes.end());
    // Runs parallel to changes, one empty slot per row, so it is renewed whenever changes is, and
    // after the reversal. A slot left from the old list would mark the wrong words.
    diffs = QList<std::optional<WordDiff>>(changes.size());
    endResetModel();
}

const WordDiff &TextChangesModel::diff(int row) const
{
    // The caller must pass a row in range, as data() does. The reference points into the cache and
    // holds only until the next setHistory().
    std::optional<WordDiff> &d = diffs[row];
    if (!d)
        d = DiffWords(oneLine(changes[row].before), oneLine(changes[row].after));
    return *d;
}

int TextChangesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(changes.size());
}

int TextChangesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TextChangesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= changes.size())
        return {};
    const Change &c = changes[index.row()];
    const int column = index.column();
    // The time column has to be dealt with first, because the code below takes any column but
    // OldColumn for the new value. Its empty answer to PiecesRole also makes the delegate paint it
    // as an ordinary cell.
    if (column == TimeColumn)
        return role == Qt::DisplayRole || role == Qt::AccessibleTextRole
                   ? QVariant(HistoryTimeText(c.when))
                   : QVariant();
    const QString text = oneLine(column == OldColumn ? c.before : c.after);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return text;
    case Qt::AccessibleTextRole: {
        const WordDiff &d = diff(index.row());
        return DescribeChange(text, column == OldColumn ? d.before : d.after);
    }
    case PiecesRole: {
        const WordDiff &d = diff(index.row());
        return QVariant::fromValue(column == OldColumn ? d.before : d.after);
    }
    default:
        return {};
    }
}

QVariant TextChangesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TimeColumn:
        return _(QStringLiteral("Time"));
    case OldColumn:
        return _(QStringLiteral("Before"));
    case NewColumn:
        return _(QStringLiteral("After"));
    default:
        return {};
    }
}

void DiffDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const
{
    const QVariant value = index.data(TextChangesModel::PiecesRole);
    if (!value.canConvert<QList<DiffPiece>>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style draws the background, selection and focus with the text emptied; otherwise the
    // plain text would show under the marked text drawn later.
    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    // The colour is filled in before any value is appended, so a "%1" within a value stays as it
    // is. "pre" keeps runs of spaces, which HTML would fold into one.
    QString html = QStringLiteral("<span style=\"white-space:pre; color:%1\">").arg(ink.name());
    for (const DiffPiece &p : value.value<QList<DiffPiece>>()) {
        // Without escaping, a "<" or "&" in a value would be read as markup.
        const QString text = p.text.toHtmlEscaped();
        switch (p.kind) {
        case DiffPiece::Same:
            html += text;
            break;
        case DiffPiece::Removed:
            html += QStringLiteral("<s><span style=\"color:#a40000; background-color:#fbe3e3\">") +
                    text + QStringLiteral("</span></s>");
            break;
        case DiffPiece::Added:
            html += QStringLiteral("<b><span style=\"color:#0b5a0b; background-color:#dcf5dc\">") +
                    text + QStringLiteral("</span></b>");
            break;
        }
    }
    html += QStringLiteral("</span>");

    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(opt.font);
    doc.setHtml(html);
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    // The painter is shared with other cells, so the clip and the shift must be undone. Text 16
    // high in an area 30 high starts 7 below its top; taller text gets a negative shift and is cut
    // equally above and below.
    painter->save();
    painter->setClipRect(area);
    painter->translate(area.left(), area.top() + (area.height() - doc.size().height()) / 2);
    doc.drawContents(painter);
    painter->restore();
}

} // namespace kwillwatch
