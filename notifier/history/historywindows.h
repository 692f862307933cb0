#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QWidget;

namespace kwillwatch {

struct HistorySource;
class HistoryWindow;

// The History windows that are open, one per watch, all reading from one
// source. Its header names the history's types only, so that the main
// window can hold it beside the watch's own.
class HistoryWindows : public QObject
{
    Q_OBJECT
public:
    // The windows are children of parent.
    explicit HistoryWindows(QWidget *parent);
    ~HistoryWindows() override;

    // Where the windows read; until it is set they show nothing kept.
    void setSource(const HistorySource &source);

    // The window of a watch (a profile's id, or the stream's), read anew,
    // shown and raised.
    void open(const QString &watchId);
    HistoryWindow *window(const QString &watchId) const;

private:
    QWidget *owner;
    std::unique_ptr<HistorySource> source;
    QList<QPointer<HistoryWindow>> windows;
};

} // namespace kwillwatch
