#pragma once

#include "notifier/config.h"

#include <QObject>
#include <QString>

#include <optional>

class QNetworkAccessManager;

namespace kwillwatch {

class VersionCheck;
class WindowTimer;

// The update client: asks the update server for the current version, offers
// the update, hands over to the embedded updater, and removes the updater
// that a finished update left behind.
class UpdateClient : public QObject
{
    Q_OBJECT
public:
    UpdateClient(const Config &config, QNetworkAccessManager *network, QObject *parent = nullptr);
    ~UpdateClient() override;

    // The running program's name and version, from its version information.
    void setProgram(const QString &originalFileName, const QString &fileVersion);

    // Arms the removal of an updater left in the temporary folder.
    void armRemoval();

    // Asks the update server; an offer follows as updateOffered() once it
    // answers.
    void CheckVersion();
    // The user clicked the update offer.
    void ConfirmUpdate();
    void LaunchUpdate();
    // False while the extracted updater still runs.
    bool RemoveUpdater();

    VersionCheck *versionCheck() const { return check; }
    WindowTimer *removalTimer() const { return tmrRemoveUpdater; }

signals:
    // The server names another version: text is the offer's balloon.
    void updateOffered(const QString &text);
    // The updater runs: the notifier must close now.
    void handedOver();

private:
    void versionAnswered(const std::optional<QString> &answer);
    void tmrRemoveUpdaterTimer();

    Config config;
    VersionCheck *check;
    WindowTimer *tmrRemoveUpdater;
    QString programName;
    QString ownVersion;
    QString offeredVersion; // the version the last offer named
};

} // namespace kwillwatch
