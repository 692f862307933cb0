#pragma once

#include "notifier/profiles/pickedelement.h"
#include "notifier/profiles/readings.h"
#include "notifier/profiles/watchprofile.h"

#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace Ui {
class ProfileEditorForm;
}

namespace kwillwatch {

class ProfileStore;
class ProfileWatcher;

// The window "Watch profile": one profile's fields and up to four readings,
// checked as they are typed; Test reads the page now through the watcher's
// hidden page without changing what it keeps, Save writes profiles.json
// (which the running watch reads again). A pick from the main window's page
// offers its selectors for a reading. A dialog without modality: Esc closes
// it, Enter saves; its fields scroll on a small screen while the buttons stay.
class ProfileEditor : public QDialog
{
    Q_OBJECT
public:
    ProfileEditor(ProfileStore *store, ProfileWatcher *watcher, QWidget *parent = nullptr);
    ~ProfileEditor() override;

    // Fills the fields. replaces: the name of the stored profile that Save
    // replaces; empty for a new one. The title says which it is.
    void setProfile(const WatchProfile &profile, const QString &replaces = {});
    // The profile as the fields say now.
    WatchProfile profile() const;
    // The stored profile Save replaces; empty for a new one.
    QString replaces() const { return original; }

    // Offers the picked element's selectors; the chosen one fills a reading
    // (the one an earlier pick filled, else the first unused one, else the last).
    void applyPick(const PickedElement &pick);

    // What is wrong with the fields now; empty when Save may write them.
    QString fault() const { return currentFault; }

    // Reads the page now; the results appear beside each reading.
    void test();
    // Writes the profile into profiles.json; false (with the message shown)
    // when it cannot.
    bool save();

    // Where the results of the last test are shown, per reading.
    QString resultText(int reading) const;
    QString testState() const;

    // Tests answer the save's failure message and question instead of a message box.
    void setInform(std::function<void(const QString &)> inform);
    // Tests answer the question a rename asks before Save replaces the
    // stored profile.
    void setConfirm(std::function<bool(const QString &)> confirm);
    // Tests answer the question closing asks when the fields hold changes.
    void setAskToSave(std::function<QMessageBox::StandardButton(const QString &)> ask);

    // Every way of closing ends here: a Test under way is let go.
    void done(int result) override;
    // Esc, Close and the window's frame: changes not saved are not lost
    // without the user's word.
    void reject() override;

signals:
    // "Pick" pressed: the main window's page should let the user choose an element.
    void pickRequested();
    // "Open": the address should be shown in the main window.
    void openRequested(const QString &address);
    // The profile was written under this name.
    void saved(const QString &name);

protected:
    void showEvent(QShowEvent *e) override;

private:
    struct ReadingRow
    {
        QGroupBox *box = nullptr;
        QWidget *fields = nullptr; // hidden while the reading is not used
        QLineEdit *label = nullptr;
        QComboBox *kind = nullptr;
        QLineEdit *expression = nullptr;
        QLineEdit *valueTemplate = nullptr;
        QComboBox *alert = nullptr;
        QLineEdit *quiet = nullptr;
        QLabel *error = nullptr;
        QLabel *result = nullptr;
        QLineEdit *limit = nullptr;
        QLineEdit *text = nullptr;
        QComboBox *absent = nullptr;
        QList<QWidget *> limitControls, textControls; // shown with their conditions
    };

    void createControls();
    void validate();
    // The first empty or wrong field, with what to say about it.
    QWidget *faultyField(QString *what) const;
    // Shows a fault on a field: in red, and told to a screen reader.
    void markField(QWidget *field, const QString &what);
    void fitToScreen();
    void usePick();
    void tested(quint64 id, const QList<ReadResult> &results, const QString &finalUrl,
                const QString &failure);
    void setReading(int index, const Reading &reading);
    // While a Test waits: how long it may still take.
    void showTimeLeft();
    // Shows the limit or the text where the reading's condition uses one.
    void showConditionFields(int index);
    static QString describe(const ReadResult &result, ReadingKind kind);

    std::unique_ptr<Ui::ProfileEditorForm> ui;
    QPointer<ProfileStore> store;
    QPointer<ProfileWatcher> watcher;
    QString original;
    QString profileId; // kept through a rename
    QString currentFault;
    quint64 pendingTest = 0;
    QList<int> testRows; // the rows of the readings under test, in order
    int pickSlot = -1;
    PickedElement pick;
    std::function<void(const QString &)> inform;
    std::function<bool(const QString &)> confirm;
    std::function<QMessageBox::StandardButton(const QString &)> askToSave;
    WatchProfile asSaved; // the profile as shown by setProfile() or saved last
    QWidget *faultField = nullptr;
    bool fitted = false;
    QTimer *countdown = nullptr; // each second while a Test waits

    std::array<ReadingRow, WatchProfile::MaxReadings> rows;
    QString lastPickLabel; // the label the last pick proposed
};

} // namespace kwillwatch
