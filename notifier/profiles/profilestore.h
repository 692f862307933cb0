#pragma once

#include "notifier/profiles/watchprofile.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QFileSystemWatcher;
class QTimer;

namespace kwillwatch {

// The profiles file: read at start and again whenever it changes on disk, so
// that a hand edit takes effect without a restart. A file that cannot be read
// as a whole changes nothing: the profiles in use stay, the user is told once
// what is wrong, and the file is left as it is. A save never overwrites what
// it has not read: a file changed on disk since (another program, a hand
// edit not read yet) or refused is left alone, and the change can be kept
// as a copy beside it. Each save keeps the file it replaces as "<file>.bak".
class ProfileStore : public QObject
{
    Q_OBJECT
public:
    // Changes are read after this pause, when an editor has done writing.
    static constexpr int SettleMs = 300;

    explicit ProfileStore(const QString &path, QObject *parent = nullptr);
    ~ProfileStore() override;

    QString path() const { return file; }
    // The profiles in use: the last good reading of the file.
    QList<WatchProfile> profiles() const { return current; }

    // Reads the file now; profilesChanged() or refused() tell what came of it.
    void load();
    enum class SaveResult
    {
        Saved,
        Failed,  // the profiles break a rule, or the file cannot be written
        Conflict // the file on disk is not the one read last, or is refused
    };
    // Writes the file whole; *error says why it did not.
    SaveResult write(const QList<WatchProfile> &profiles, QString *error);
    // The same; false for either failure.
    bool save(const QList<WatchProfile> &profiles, QString *error);
    // Writes profiles as "<file>.conflict-<time>" beside the file; its path,
    // or empty with *error set.
    QString keepCopy(const QList<WatchProfile> &profiles, QString *error);

signals:
    void profilesChanged(const QList<kwillwatch::WatchProfile> &profiles);
    // The file is wrong; said once for each wrong content.
    void refused(const QString &message);

private:
    void watch();

    QString file;
    // The file's bytes as last read or written; nothing: there was no file.
    std::optional<QByteArray> known;
    QList<WatchProfile> current;
    QString lastRefusal;
    QFileSystemWatcher *watcher;
    QTimer *settle;
};

} // namespace kwillwatch
