#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace kwillwatch {

// One notifier per user. The first to start listens on a local socket in the
// user's private temporary folder (kw::GetTempDirectory, which falls back to
// a folder in the user's cache when the shared one is taken by someone else);
// a later start finds it there, passes on what it was started for and ends
// before it touches the settings or the browser profile.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Role
    {
        First,   // this process is the one instance; requests follow as signals
        Another, // a running instance was asked and has taken it over
        Alone    // no private folder or socket to coordinate through: run anyway
    };
    // What a later start asks of the running instance.
    enum Request
    {
        Show,     // bring up the window
        Refresh,  // check everything now
        Profiles, // show the window "Watch profiles"
    };

    // A client must say what it wants within this time, in one short line.
    static constexpr int RequestTimeoutMs = 2000;
    static constexpr int RequestLimit = 64;

    // socketPath empty: "Kwillwatch.sock" in the private folder.
    explicit SingleInstance(const QString &socketPath = {}, QObject *parent = nullptr);
    ~SingleInstance() override;

    QString socketPath() const { return path; }

    // The socket's place in the private temporary folder; empty when there is
    // none or the path is too long for a socket.
    static QString SocketPathIn(const QString &privateTemp);

    // Finds out which one this process is; as Another, request has been
    // passed on. Blocks for a few seconds at most, before any window exists.
    Role claim(Request request = Show);
    // Stops answering, so that a start while this one closes runs on its own.
    void release();

signals:
    // Another start asked for the window.
    void showRequested();
    // Another start asked for a check of everything now.
    void refreshRequested();
    // Another start asked for the window "Watch profiles".
    void profilesRequested();

private:
    void serve(QLocalSocket *client);

    QString path;
    QLocalServer *server = nullptr;
};

} // namespace kwillwatch
