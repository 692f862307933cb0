#pragma once

#include "notifier/profiles/watchprofile.h"

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QTimer;
class QTreeView;

namespace Ui {
class ProfileList;
}

namespace kwillwatch {

class ProfileStore;
class WatchListModel;
class Watches;

// The window "Watch profiles": one row per watch, the built-in stream first
// and read-only; it follows the profiles file and what the owner of the
// watches reports (each check that ends updates its row). Adding and editing
// happen in the editor, which the main window opens; the rest is done here.
// A dialog without modality: Esc closes it.
class ProfileList : public QDialog
{
    Q_OBJECT
public:
    // Without watches the rows show the profiles only, none checked.
    ProfileList(ProfileStore *store, Watches *watches, QWidget *parent = nullptr);
    ~ProfileList() override;

    // The status word of a user's profile now.
    QString statusOf(const QString &name) const;

    // Reads profiles from a file and merges them by name after asking;
    // a file with any fault changes nothing and its message is shown.
    bool importFrom(const QString &path);
    // Writes every user profile to a file; false with the message shown.
    bool exportTo(const QString &path);

    // Tests answer the questions and see the messages instead of dialogs.
    // The question before a removal also asks whether the history goes
    // (*dropHistory, false unless the user ticks it); setConfirm() answers
    // it too, keeping the history.
    void setConfirm(std::function<bool(const QString &)> confirm);
    void setConfirmRemoval(std::function<bool(const QString &, bool *dropHistory)> confirm);
    void setInform(std::function<void(const QString &)> inform);

    // Row 0 is the stream; the profiles follow in the file's order.
    QTreeView *table() const;
    WatchListModel *model() const { return rows; }
    void selectProfile(const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void addRequested();
    void editRequested(const kwillwatch::WatchProfile &profile, const QString &name);
    // Open: the address in the main window.
    void openRequested(const QString &address);
    // "History...": the history of a watch (StreamWatchId() for the stream).
    void historyRequested(const QString &watchId);
    // A profile was removed and the user chose to delete its history too.
    void historyDropped(const QString &watchId);

private:
    // Gives the rows on screen their Open button.
    void placeButtons();
    // The buttons of changed rows name their profile again.
    void renameButtons(int first, int last);
    void selectionChanged();
    QString selectedId() const;   // empty for none
    QString selectedName() const; // empty for the stream or none
    void addClicked();
    void editClicked();
    void removeClicked();
    void checkClicked();
    void importClicked();
    void exportClicked();
    void setEnabled(const QString &id, bool enabled);
    // A watch's state changed: a check the user asked for may have its answer.
    void stateChanged(const QString &id);
    // A row the user asked to check has its answer: told to a screen reader.
    void announceRow(int row);

    std::unique_ptr<Ui::ProfileList> form; // profilelist.ui: the controls, as it names them
    QPointer<ProfileStore> store;
    QPointer<Watches> watches;
    std::function<bool(const QString &)> confirm;
    std::function<bool(const QString &, bool *)> confirmRemoval;
    std::function<void(const QString &)> inform;
    WatchListModel *rows = nullptr;
    QString checkAsked;    // the watch whose "Check now" waits for its answer
    QDateTime checkBefore; // its last check when it was asked

    QTimer *buttonsDue = nullptr;
};

} // namespace kwillwatch
