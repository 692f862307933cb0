#pragma once

#include "notifier/history/historydata.h"
#include "notifier/history/worddiff.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QStyledItemDelegate>

namespace kwillwatch {

// Every record of a stretch as rows, the newest first: each value, alert,
// notice and stretch the page was not read. For keyboard and screen-reader
// users, and for anyone who wants the exact figures.
class HistoryTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        TimeColumn,
        ReadingColumn,
        ValueColumn,
        EventColumn,
        ColumnCount
    };

    explicit HistoryTableModel(QObject *parent = nullptr);

    void setHistory(const WatchHistory &history);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    enum class Kind : quint8
    {
        Value,
        Event,
        Trouble
    };
    struct Row
    {
        qint64 at;
        Kind kind;
        qsizetype index; // into the history's list of its kind
    };
    QString text(const Row &row, int column) const;

    WatchHistory history;
    QList<Row> rows;
};

// The changes of a text reading: time, old value, new value, the changed
// words marked. The accessible text of a value names what changed, so that a
// screen reader tells it too.
class TextChangesModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        TimeColumn,
        OldColumn,
        NewColumn,
        ColumnCount
    };
    // The cell's pieces (QList<DiffPiece> in a QVariant) for the delegate.
    static constexpr int PiecesRole = Qt::UserRole + 1;

    explicit TextChangesModel(QObject *parent = nullptr);

    // The changes of one reading from `from` on, the newest first.
    void setHistory(const WatchHistory &history, int reading, const QDateTime &from);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Change
    {
        QDateTime when;
        QString before;
        QString after;
    };
    QList<Change> changes;
    // Worked out when a row is first shown.
    mutable QList<std::optional<WordDiff>> diffs;
    const WordDiff &diff(int row) const;
};

// Draws a value with its changed words marked: removed words struck through
// in red, added ones in bold on green.
class DiffDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};

// The words a change took out or put in, as a screen reader tells them.
QString DescribeChange(const QString &text, const QList<DiffPiece> &pieces);

// A time as the window shows it: the user's short date and time.
QString HistoryTimeText(const QDateTime &when);

} // namespace kwillwatch

Q_DECLARE_METATYPE(QList<kwillwatch::DiffPiece>)
