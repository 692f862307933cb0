#pragma once

#include "notifier/profiles/watchprofile.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTimer;
class QTreeWidgetItem;

namespace kwillwatch {

class ProfileStore;
class ProfileWatcher;

// What the list shows of the built-in stream, which is watched apart.
struct StreamRow
{
    QString name;
    bool enabled = false;
    int interval = 0; // minutes
    QString lastValues;
    QString status;
    QDateTime lastCheck;
};

// The window "Watch profiles": one row per profile, the built-in stream
// first and read-only; it follows the running watch (each check that ends
// updates its row) and the profiles file. Adding and editing happen in the
// editor, which the main window opens; the rest is done here. A dialog
// without modality: Esc closes it.
class ProfileList : public QDialog
{
    Q_OBJECT
public:
    ProfileList(ProfileStore *store, ProfileWatcher *watcher, QWidget *parent = nullptr);

    // The stream's row, as the main window sees it now.
    void setStream(const StreamRow &row);

    // The status word of a user's profile now.
    QString statusOf(const QString &name) const;

    // Reads profiles from a file and merges them by name after asking;
    // a file with any fault changes nothing and its message is shown.
    bool importFrom(const QString &path);
    // Writes every user profile to a file; false with the message shown.
    bool exportTo(const QString &path);

    // Tests answer the questions and see the messages instead of dialogs.
    void setConfirm(std::function<bool(const QString &)> confirm);
    void setInform(std::function<void(const QString &)> inform);

    // Row 0 is the stream; the profiles follow in the file's order.
    QTreeWidget *table() const { return tree; }
    void selectProfile(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void addRequested();
    void editRequested(const kwillwatch::WatchProfile &profile, const QString &name);
    // Open: the address in the main window.
    void openRequested(const QString &address);
    // "Check now" on the stream's row.
    void streamCheckRequested();

private:
    void refill();
    void updateRow(const QString &name);
    void fillRow(QTreeWidgetItem *item, const WatchProfile &profile);
    // Gives the rows on screen their Open button.
    void placeButtons();
    void fillStreamRow();
    void selectionChanged();
    void itemChanged(QTreeWidgetItem *item, int column);
    QString selectedName() const; // empty for the stream or none
    void addClicked();
    void editClicked();
    void removeClicked();
    void checkClicked();
    void importClicked();
    void exportClicked();
    void setEnabled(const QString &name, bool enabled);
    // A row the user asked to check has its answer: told to a screen reader.
    void announceRow(QTreeWidgetItem *item);

    QPointer<ProfileStore> store;
    QPointer<ProfileWatcher> watcher;
    StreamRow stream;
    std::function<bool(const QString &)> confirm;
    std::function<void(const QString &)> inform;
    bool filling = false;
    // The profiles' rows, and the profile each shows, by name.
    QHash<QString, QTreeWidgetItem *> rows;
    QHash<QString, WatchProfile> shown;
    QString checkAsked;       // the profile whose "Check now" waits for its answer
    bool streamAsked = false; // the same for the stream

    QTreeWidget *tree = nullptr;
    QTimer *buttonsDue = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnCheck = nullptr;
    QPushButton *btnImport = nullptr;
    QPushButton *btnExport = nullptr;
    QPushButton *btnClose = nullptr;
    QLabel *lblStatus = nullptr;
};

} // namespace kwillwatch
