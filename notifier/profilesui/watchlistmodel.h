#pragma once

#include "notifier/profiles/watchprofile.h"
#include "notifier/watch/watchstate.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace kwillwatch {

// The watches as the list shows them: one row per watch, the built-in stream
// first, then each profile in the file's order. Rows are known by the watch's
// id, never by its name, so a rename changes a row and keeps it; a change of
// the profiles or of one watch's state reaches the views as the rows it
// touches (inserted, removed, moved or changed), never as a reset.
class WatchListModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Column
    {
        NameColumn,
        IntervalColumn,
        ValuesColumn,
        StatusColumn,
        LastCheckColumn,
        OpenColumn,
        Columns
    };
    // The watch's id, in every cell.
    static constexpr int IdRole = Qt::UserRole;

    explicit WatchListModel(QObject *parent = nullptr);

    // Where a watch's state is read (by id, "stream" for the stream); none:
    // every watch reads as not checked yet.
    void setStateSource(std::function<WatchState(const QString &id)> source);

    // The profiles now: rows are removed, moved, changed and inserted to
    // match, each row keeping its identity.
    void setProfiles(const QList<WatchProfile> &profiles);
    // A watch's state has changed: its row is read again.
    void stateChanged(const QString &id);

    // Row 0 is the stream; -1 for an unknown id.
    int rowOf(const QString &id) const;
    QString idAt(int row) const;
    // The profile a row shows; null for the stream's row and out of range.
    const WatchProfile *profileAt(int row) const;
    QString statusText(int row) const;
    // "name, status, values": what a screen reader says of the row.
    QString spokenText(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // A profile's box asks for the change; the row follows the file.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

signals:
    // The user ticked or cleared a profile's box.
    void enabledChangeRequested(const QString &id, bool enabled);

private:
    struct Row
    {
        QString id;
        WatchProfile profile; // empty for the stream
        WatchState state;
    };

    WatchState stateOf(const QString &id) const;
    void reindex();
    void rowChanged(int row);
    QString nameAt(int row) const;

    std::function<WatchState(const QString &)> source;
    QList<Row> rows;
    QHash<QString, int> rowById;
};

} // namespace kwillwatch
