#pragma once

#include "notifier/profiles/watchprofile.h"

#include <QList>
#include <QObject>
#include <QString>

class QFileSystemWatcher;
class QTimer;

namespace kwillwatch {

// The profiles file: read at start and again whenever it changes on disk, so
// that a hand edit takes effect without a restart. A file that cannot be read
// as a whole changes nothing: the profiles in use stay, the user is told once
// what is wrong, and the file is left as it is.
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
    // Writes the file whole; false with *error set when it cannot.
    bool save(const QList<WatchProfile> &profiles, QString *error);

signals:
    void profilesChanged(const QList<kwillwatch::WatchProfile> &profiles);
    // The file is wrong; said once for each wrong content.
    void refused(const QString &message);

private:
    void watch();

    QString file;
    QList<WatchProfile> current;
    QString lastRefusal;
    QFileSystemWatcher *watcher;
    QTimer *settle;
};

} // namespace kwillwatch
