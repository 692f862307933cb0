/*
 * Keeps a flat table of watches in step with the profile list and with the states read through a
 * callback. setProfiles() turns the difference between two lists into removals, one reordering,
 * in-place changes and insertions, while stateChanged() refreshes a single row. Row 0 is the
 * stream, made in the constructor, so the list is never empty and profile i ends up at row i + 1.
 * A tick in a view is not stored here: it goes out as a signal, and a new value arrives through
 * setProfiles().
 */
#include "notifier/profilesui/watchlistmodel.h"

#include "locale/gettext.h"
#include "notifier/profiles/profilestate.h"

#include <QLocale>
#include <QSet>

namespace kwillwatch {

namespace {
// A time of today shows the clock alone, another day the date as well; an invalid time gives an
// empty cell.
QString timeText(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    return when.date() == QDate::currentDate() ? locale.toString(when.time(), QLocale::ShortFormat)
                                               : locale.toString(when, QLocale::ShortFormat);
}
} // namespace

WatchListModel::WatchListModel(QObject *parent) : QAbstractTableModel(parent)
{
    rows.append({StreamWatchId(), {}, {}});
    reindex();
}

// Reads each row again through the new source, but signals only the rows whose state differs.
void WatchListModel::setStateSource(std::function<WatchState(const QString &)> s)
{
    source = std::move(s);
    for (int r = 0; r < rows.size(); ++r) {
        const WatchState now = stateOf(rows[r].id);
        if (now == rows[r].state)
            continue;
        rows[r].state = now;
        rowChanged(r);
    }
}

WatchState WatchListModel::stateOf(const QString &id) const
{
    return source ? source(id) : WatchState{};
}

// Rebuilds the lookup behind rowOf(). It must run after row numbers change, or ids would resolve
// to the wrong rows.
void WatchListModel::reindex()
{
    rowById.clear();
    rowById.reserve(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        rowById.insert(rows[r].id, r);
}

void WatchListModel::rowChanged(int row)
{
    emit dataChanged(createIndex(row, 0), createIndex(row, Columns - 1));
}

// Example: rows stream, A, B, C and new profiles C, X, A. B is removed, A and C swap, then X is
// inserted at row 2, giving stream, C, X, A. The order of the steps matters: inserting relies on
// the kept rows already standing in their new order.
void WatchListModel::setProfiles(const QList<WatchProfile> &profiles)
{
    QHash<QString, qsizetype> wanted;
    wanted.reserve(profiles.size());
    for (qsizetype i = 0; i < profiles.size(); ++i)
        wanted.insert(WatchIdOf(profiles[i]), i);

    // Rows whose watch is gone, from the bottom, a run at a time.
    for (int r = int(rows.size()) - 1; r >= 1;) {
        if (wanted.contains(rows[r].id)) {
            --r;
            continue;
        }
        // With rows 2 and 3 gone out of 1 to 4, last is 3 and r stops at 1, so first is 2 and one
        // removal covers both. Working upwards keeps the numbers of the rows still to be tested
        // valid.
        const int last = r;
        while (r >= 1 && !wanted.contains(rows[r].id))
            --r;
        const int first = r + 1;
        beginRemoveRows({}, first, last);
        rows.remove(first, last - first + 1);
        endRemoveRows();
    }

    // The rows that stay, in the new order: moved as one change of layout,
    // which carries the selection and the views' widgets with them.
    QList<int> order(rows.size() - 1);
    for (int r = 1; r < rows.size(); ++r)
        order[r - 1] = r;
    // After the removals each remaining id is in wanted, so operator[] finds its entry and adds
    // none.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return wanted[rows[a].id] < wanted[rows[b].id]; });
    bool moved = false;
    // The order holds old row numbers, so an unmoved list reads 1, 2, 3 and no layout change is
    // signalled.
    for (int i = 0; i < order.size() && !moved; ++i)
        moved = order[i] != i + 1;
    if (moved) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Maps an old row to its new one: when rows 1 and 2 swap, order is 2, 1 and newRowOf is 0,
        // 2, 1.
        QList<int> newRowOf(rows.size());
        newRowOf[0] = 0;
        QList<Row> reordered;
        reordered.reserve(rows.size());
        reordered.append(rows[0]);
        for (int i = 0; i < order.size(); ++i) {
            newRowOf[order[i]] = i + 1;
            reordered.append(std::move(rows[order[i]]));
        }
        rows = std::move(reordered);
        // The persistent indexes still carry old row numbers here, although rows is already
        // reordered. They have to be translated before layoutChanged(), or selections would point
        // at other watches.
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &i : from)
            to.append(createIndex(newRowOf[i.row()], i.column()));
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    // Changed rows in place, new ones inserted where they belong, a run at a
    // time.
    QSet<QString> present;
    present.reserve(rows.size());
    for (const Row &row : std::as_const(rows))
        present.insert(row.id);
    for (qsizetype i = 0; i < profiles.size();) {
        // The profiles before i are already in place, so a kept row for this one stands at exactly
        // i + 1.
        const int r = int(i) + 1;
        const QString id = WatchIdOf(profiles[i]);
        if (present.contains(id)) {
            if (!(rows[r].profile == profiles[i])) {
                rows[r].profile = profiles[i];
                // A renamed profile may be watched afresh.
                rows[r].state = stateOf(id);
                rowChanged(r);
            }
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < profiles.size() && !present.contains(WatchIdOf(profiles[end])))
            ++end;
        beginInsertRows({}, r, r + int(end - i) - 1);
        QList<Row> added;
        added.reserve(end - i);
        for (qsizetype k = i; k < end; ++k) {
            const QString newId = WatchIdOf(profiles[k]);
            added.append({newId, profiles[k], stateOf(newId)});
        }
        // Opens the whole gap with one shift of the later rows, then moves the new rows into it.
        rows.insert(r, added.size(), Row{});
        std::move(added.begin(), added.end(), rows.begin() + r);
        endInsertRows();
        i = end;
    }
    reindex();
}

// An id without a row is ignored, and an unchanged state sends no signal.
void WatchListModel::stateChanged(const QString &id)
{
    const int r = rowOf(id);
    if (r < 0)
        return;
    const WatchState now = stateOf(id);
    if (now == rows[r].state)
        return;
    rows[r].state = now;
    rowChanged(r);
}

int WatchListModel::rowOf(const QString &id) const
{
    return rowById.value(id, -1);
}

QString WatchListModel::idAt(int row) const
{
    return row >= 0 && row < rows.size() ? rows[row].id : QString();
}

// The pointer leads into rows, so use it only until the list next changes.
const WatchProfile *WatchListModel::profileAt(int row) const
{
    return row >= 1 && row < rows.size() ? &rows[row].profile : nullptr;
}

// Does not check the row; callers must pass one that exists.
QString WatchListModel::nameAt(int row) const
{
    return row == 0 ? _(QStringLiteral("Stream (built in)")) : rows[row].profile.name;
}

QString WatchListModel::statusText(int row) const
{
    if (row < 0 || row >= rows.size())
        return {};
    const WatchState &s = rows[row].state;
    // A rule fault replaces the word only for Ok, so any other status is shown even when a fault
    // is set too.
    if (s.status == WatchStatus::Ok) {
        switch (s.fault) {
        case WatchState::RuleFault::Invalid:
            return _(QStringLiteral("Rule invalid"));
        case WatchState::RuleFault::TooCostly:
            return _(QStringLiteral("Rule too costly"));
        case WatchState::RuleFault::None:
            break;
        }
    }
    return StatusWord(s.status);
}

QString WatchListModel::spokenText(int row) const
{
    if (row < 0 || row >= rows.size())
        return {};
    QStringList said{nameAt(row), statusText(row), rows[row].state.values.join(u"; ")};
    // Drops empty parts, so a watch without values reads "name, status" with no comma left at the
    // end.
    said.removeAll(QString());
    return said.join(QStringLiteral(", "));
}

int WatchListModel::rowCount(const QModelIndex &parent) const
{
    // Only the root has rows; a valid parent is a cell, and cells in a table have no children.
    return parent.isValid() ? 0 : int(rows.size());
}

int WatchListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant WatchListModel::data(const QModelIndex &i, int role) const
{
    // Turns away invalid, foreign and out-of-range indexes, which is what makes rows[r] below a
    // valid access.
    if (!checkIndex(i, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int r = i.row();
    const Row &row = rows[r];
    const bool stream = r == 0;
    if (role == IdRole)
        return row.id;
    switch (i.column()) {
    case NameColumn:
        if (role == Qt::DisplayRole)
            return nameAt(r);
        // The stream's profile is empty, so its box and its interval come from the state instead.
        if (role == Qt::CheckStateRole)
            return (stream ? row.state.enabled : row.profile.enabled) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return spokenText(r);
        break;
    case IntervalColumn:
        if (role == Qt::DisplayRole)
            return _(QStringLiteral("%1 min"))
                .arg(stream ? row.state.interval : row.profile.interval);
        break;
    case ValuesColumn:
        if (role == Qt::DisplayRole)
            return row.state.values.join(QStringLiteral("; "));
        break;
    case StatusColumn:
        if (role == Qt::DisplayRole)
            return statusText(r);
        break;
    case LastCheckColumn:
        if (role == Qt::DisplayRole)
            return timeText(row.state.lastCheck);
        break;
    case OpenColumn:
        // The cell under the Open button reads as the button does, made or not.
        if (role == Qt::AccessibleTextRole && !stream)
            return _(QStringLiteral("Open %1")).arg(row.profile.name);
        break;
    default:
        break;
    }
    return {};
}

QVariant WatchListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and other roles get the base class's answer, which numbers the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case NameColumn:
        return _(QStringLiteral("Name"));
    case IntervalColumn:
        return _(QStringLiteral("Interval"));
    case ValuesColumn:
        return _(QStringLiteral("Last values"));
    case StatusColumn:
        return _(QStringLiteral("Status"));
    case LastCheckColumn:
        return _(QStringLiteral("Last check"));
    case OpenColumn:
        return _(QStringLiteral("Page"));
    default:
        return {};
    }
}

Qt::ItemFlags WatchListModel::flags(const QModelIndex &i) const
{
    if (!checkIndex(i, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // The stream's box is shown, never changed here: the main window's
    // "Check G+:" rules it.
    if (i.row() > 0 && i.column() == NameColumn)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool WatchListModel::setData(const QModelIndex &i, const QVariant &value, int role)
{
    if (role != Qt::CheckStateRole || i.column() != NameColumn || !profileAt(i.row()) ||
        !checkIndex(i, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return false;
    // A partly checked value counts as cleared.
    const bool enabled = value.toInt() == Qt::Checked;
    const int r = i.row();
    // Copied, because a slot on the signal may call setProfiles() and shift or remove rows. The
    // row is therefore looked up again by id afterwards, and may be gone.
    const QString id = rows[r].id;
    if (enabled != rows[r].profile.enabled)
        emit enabledChangeRequested(id, enabled);
    // Whatever came of it, the box shows the profile as it now is.
    const int now = rowOf(id);
    if (now >= 0)
        rowChanged(now);
    return true;
}

} // namespace kwillwatch
