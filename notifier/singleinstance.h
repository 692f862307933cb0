#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace kwillwatch {

// One notifier per user. The first to start listens on a local socket in the
// user's private temporary folder; a later start finds it there, asks it to
// show its window and ends before it touches the settings or the browser
// profile.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Role
    {
        First,   // this process is the one instance; showRequested() follows
        Another, // a running instance was asked to show itself
        Alone    // no private folder or socket to coordinate through: run anyway
    };

    // socketPath empty: "Kwillwatch.sock" in kw::GetTempDirectory().
    explicit SingleInstance(const QString &socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return path; }

    // Finds out which one this process is. Blocks for at most a few seconds,
    // before any window exists.
    Role claim();

    // Stops answering, so that a start while this one closes runs on its own.
    void release();

signals:
    // Another start asked for the window.
    void showRequested();

private:
    QString path;
    QLocalServer *server = nullptr;
};

} // namespace kwillwatch
