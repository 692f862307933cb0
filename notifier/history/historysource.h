#pragma once

#include "notifier/history/historydata.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class QIODevice;

namespace kwillwatch {

// Where the History window takes its data from: the store's reader in the
// program (ReaderSource), data made up in memory in the tests.
struct HistorySource
{
    // What is kept about one watch from `from` to `to`.
    std::function<WatchHistory(const QString &watchId, const QDateTime &from, const QDateTime &to)>
        read;
    // Every watch the history knows.
    std::function<QList<HistoryWatch>()> watches;
    // Writes the CSV of one watch (all: an empty id) to out, false with
    // *error when it cannot: the store's ExportCsv. Without it the window
    // offers no export.
    std::function<bool(const QString &watchId, QIODevice *out, QString *error)> exportCsv;

    bool isValid() const { return bool(read); }
};

} // namespace kwillwatch
