/*
 * Shows the store's watch profiles as rows under the stream's own row, with their state, and
 * offers the commands on them. Rows are refilled by the store's profilesChanged and refreshed by
 * the watches' stateChanged. Switching, removing and importing each edit a copy of the store's
 * list and hand it to SaveOrKeepCopy(), so the rows are not touched directly. Adding, editing,
 * opening and history are only signalled for others to carry out. Rows can move at such a change,
 * so whatever outlasts one moment holds a watch id, not a row number.
 */
#include "notifier/profilesui/profilelist.h"

#include "gui/announce.h"
#include "gui/designlook.h"
#include "gui/filedialogs.h"
#include "gui/formtranslation.h"
#include "locale/gettext.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profilesui/profilesave.h"
#include "notifier/profilesui/watchlistmodel.h"
#include "notifier/watch/watches.h"
#include "ui_profilelist.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

namespace kwillwatch {

namespace {
using Model = WatchListModel;
// A name from a file is cut to this in a question; a list of them to this many names.
constexpr int ShownName = 60;
constexpr int ShownNames = 10;

// Names as a question lists them: each cut, and only the first few.
QString shownNames(const QStringList &names)
{
    QStringList shown;
    for (qsizetype i = 0; i < names.size() && i < ShownNames; ++i)
        shown << kw::Elided(names[i], ShownName);
    QString text = shown.join(QStringLiteral(", "));
    // Twelve names give the first ten and then "and 2 more"; exactly ten get no addition.
    if (names.size() > ShownNames)
        text += u' ' + _(QStringLiteral("and %1 more")).arg(names.size() - ShownNames);
    return text;
}
} // namespace

ProfileList::ProfileList(ProfileStore *s, Watches *w, QWidget *parent)
    : QDialog(parent), form(std::make_unique<Ui::ProfileList>()), store(s), watches(w)
{
    setFont(kw::DesignFont());
    confirm = [this](const QString &question) {
        return kw::AskYesNo(this, question, QMessageBox::No);
    };
    // dropHistory becomes true only when the user both ticks the box and answers Yes; a tick
    // followed by No counts for nothing.
    confirmRemoval = [this](const QString &question, bool *dropHistory) {
        kw::CentredBox box(QMessageBox::Question, windowTitle(), question,
                           QMessageBox::Yes | QMessageBox::No, this);
        // The question holds a profile's name, and by default Qt would show text that looks like
        // markup as markup.
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        // Kept unless asked: a profile added again later picks it up.
        auto *drop = new QCheckBox(_(QStringLiteral("Also delete its &history")), &box);
        drop->setObjectName(QStringLiteral("chkDropHistory"));
        box.setCheckBox(drop);
        const bool yes = box.exec() == QMessageBox::Yes;
        *dropHistory = yes && drop->isChecked();
        return yes;
    };
    inform = [this](const QString &text) { kw::ShowWarning(this, text); };

    rows = new WatchListModel(this);
    // The function tests its own copy of watches at each call, and a null one gives a default
    // WatchState.
    if (watches)
        rows->setStateSource(
            [w = watches](const QString &id) { return w ? w->state(id) : WatchState{}; });
    if (store)
        rows->setProfiles(store->profiles());

    form->setupUi(this);
    // The form's texts in the user's language; a button's name is its
    // caption without the mnemonic and the dots.
    TranslateComponent(this);
    // Has to follow the translation, as the name is taken from the caption: "&Import..." would
    // give "Import". The Open buttons in the rows do not exist yet; renameButtons() names those.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAccessibleName(b->text().remove(u'&').remove(QStringLiteral("...")));
    kw::MarkAsStatus(form->lblStatus);
    form->lblStatus->hide();

    form->lvProfiles->setModel(rows);
    form->lvProfiles->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The call before sets all columns at once, so the exception for this one must come after it.
    // Both need the model in place, because the header has no sections without it.
    form->lvProfiles->header()->setSectionResizeMode(Model::ValuesColumn, QHeaderView::Stretch);
    // Column widths from the first rows only: measuring thousands of rows
    // on every layout made a long list slow.
    form->lvProfiles->header()->setResizeContentsPrecision(100);
    // Buttons are placed once the view has settled, not in the middle of a
    // change of the rows (which would lay the whole list out each time).
    buttonsDue = new QTimer(this);
    buttonsDue->setSingleShot(true);
    // Zero means as soon as control is back in the event loop. Starting a running timer only
    // restarts it, so many changes in a row end in one placeButtons().
    buttonsDue->setInterval(0);
    connect(buttonsDue, &QTimer::timeout, this, &ProfileList::placeButtons);
    form->lvProfiles->viewport()->installEventFilter(this);
    connect(form->lvProfiles->verticalScrollBar(), &QScrollBar::valueChanged, buttonsDue,
            qOverload<>(&QTimer::start));

    connect(form->btnAdd, &QPushButton::clicked, this, &ProfileList::addClicked);
    connect(form->btnEdit, &QPushButton::clicked, this, &ProfileList::editClicked);
    connect(form->btnRemove, &QPushButton::clicked, this, &ProfileList::removeClicked);
    connect(form->btnCheck, &QPushButton::clicked, this, &ProfileList::checkClicked);
    connect(form->btnHistory, &QPushButton::clicked, this, [this] {
        if (!selectedId().isEmpty())
            emit historyRequested(selectedId());
    });
    connect(form->btnImport, &QPushButton::clicked, this, &ProfileList::importClicked);
    connect(form->btnExport, &QPushButton::clicked, this, &ProfileList::exportClicked);
    connect(form->btnClose, &QPushButton::clicked, this, &QWidget::close);
    // The view gets a new selection model with setModel(), so this connection must be made after
    // that call.
    connect(form->lvProfiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ProfileList::selectionChanged);
    // The stream's row has no profile and so no name: activating it does nothing.
    connect(form->lvProfiles, &QTreeView::activated, this, [this] {
        if (!selectedName().isEmpty())
            editClicked();
    });
    connect(rows, &WatchListModel::enabledChangeRequested, this, &ProfileList::setEnabled);
    connect(rows, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) {
                renameButtons(from.row(), to.row());
            });
    // New rows on screen get their button; a row taken out may leave none
    // selected, and the stream's row is chosen then.
    for (const auto rowsMoved :
         {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(rows, rowsMoved, this, [this] {
            buttonsDue->start();
            if (!form->lvProfiles->currentIndex().isValid())
                form->lvProfiles->setCurrentIndex(rows->index(0, 0));
            // Called even if the current row stayed the same: Export depends on whether the store
            // has profiles at all, which can change without currentChanged.
            selectionChanged();
        });
    connect(rows, &QAbstractItemModel::layoutChanged, buttonsDue, qOverload<>(&QTimer::start));
    if (store)
        connect(store, &ProfileStore::profilesChanged, rows, &WatchListModel::setProfiles);
    if (watches) {
        // The row first, then what is told of it.
        connect(watches, &Watches::stateChanged, rows, &WatchListModel::stateChanged);
        // Qt calls slots in the order of their connection, so the text that announceRow() reads
        // from the row is already the new one.
        connect(watches, &Watches::stateChanged, this, &ProfileList::stateChanged);
    }

    form->lvProfiles->setCurrentIndex(rows->index(0, 0));
    // currentChanged comes only when the current index really changes, so the buttons are set once
    // here in any case.
    selectionChanged();
    buttonsDue->start();
}

// Defined here because the unique_ptr needs the complete Ui::ProfileList, from ui_profilelist.h,
// to delete it.
ProfileList::~ProfileList() = default;

QTreeView *ProfileList::table() const
{
    return form->lvProfiles;
}

// Replaces the removal question as well, with one that leaves the history alone. A function given
// to setConfirmRemoval() must therefore be set after this call, or it is lost.
void ProfileList::setConfirm(std::function<bool(const QString &)> f)
{
    confirm = std::move(f);
    confirmRemoval = [this](const QString &question, bool *dropHistory) {
        *dropHistory = false;
        return confirm(question);
    };
}

void ProfileList::setConfirmRemoval(std::function<bool(const QString &, bool *)> f)
{
    confirmRemoval = std::move(f);
}

void ProfileList::setInform(std::function<void(const QString &)> f)
{
    inform = std::move(f);
}

void ProfileList::placeButtons()
{
    // Only the rows on screen have their button: thousands of widgets would
    // make the list slow to open and to scroll.
    const QRect area = form->lvProfiles->viewport()->rect();
    // A row counts as on screen while its top is not below the lower edge, so one cut off there
    // gets its button too. An empty view gives an invalid index at once and the loop does not run.
    for (QModelIndex at = form->lvProfiles->indexAt(area.topLeft());
         at.isValid() && form->lvProfiles->visualRect(at).top() <= area.bottom();
         at = form->lvProfiles->indexBelow(at)) {
        const QModelIndex cell = rows->index(at.row(), Model::OpenColumn);
        // Passes over the stream's row, which has no profile, and rows that already have a button,
        // so this may run as often as the timer likes.
        if (!rows->profileAt(at.row()) || form->lvProfiles->indexWidget(cell))
            continue;
        auto *open = new QPushButton(_(QStringLiteral("Open")), form->lvProfiles);
        open->setObjectName(QStringLiteral("btnOpenRow"));
        // The row is found again by its watch at the click: the rows may
        // have moved, and the address changed, since.
        const QString id = rows->idAt(at.row());
        connect(open, &QPushButton::clicked, this, [this, id] {
            if (const WatchProfile *p = rows->profileAt(rows->rowOf(id)))
                emit openRequested(p->address);
        });
        // The view owns the button from here on.
        form->lvProfiles->setIndexWidget(cell, open);
        renameButtons(at.row(), at.row());
    }
}

// Puts the current name and address on the buttons of these rows. Rows without a button are passed
// over; they get their texts when placeButtons() makes one. The profile's name is part of the
// accessible name because the caption "Open" is the same on every button.
void ProfileList::renameButtons(int first, int last)
{
    for (int r = first; r <= last; ++r) {
        const WatchProfile *p = rows->profileAt(r);
        auto *open = p ? qobject_cast<QPushButton *>(
                             form->lvProfiles->indexWidget(rows->index(r, Model::OpenColumn)))
                       : nullptr;
        if (!open)
            continue;
        open->setAccessibleName(_(QStringLiteral("Open %1")).arg(p->name));
        open->setToolTip(
            kw::PlainToolTip(_(QStringLiteral("Show %1 in the main window")).arg(p->address)));
    }
}

// The filter sees the resize before the viewport does, when the rows are not laid out for the new
// size yet; hence the timer instead of a direct call.
bool ProfileList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == form->lvProfiles->viewport() && event->type() == QEvent::Resize)
        buttonsDue->start();
    return QWidget::eventFilter(watched, event);
}

// Starts at row 1, since row 0 is the stream's and has no profile to compare. An unknown name
// gives an empty text.
QString ProfileList::statusOf(const QString &name) const
{
    for (int r = 1; r < rows->rowCount(); ++r)
        if (rows->profileAt(r)->name == name)
            return rows->statusText(r);
    return {};
}

// A name that is not in the list leaves the current row as it is.
void ProfileList::selectProfile(const QString &name)
{
    for (int r = 1; r < rows->rowCount(); ++r)
        if (rows->profileAt(r)->name == name)
            form->lvProfiles->setCurrentIndex(rows->index(r, 0));
}

QString ProfileList::selectedId() const
{
    return rows->idAt(form->lvProfiles->currentIndex().row());
}

// Empty for the stream's row and when no row is current; the commands that need a profile use this
// as their test.
QString ProfileList::selectedName() const
{
    const WatchProfile *p = rows->profileAt(form->lvProfiles->currentIndex().row());
    return p ? p->name : QString();
}

// Edit and Remove need a profile, while Check and History need just a row and so serve the stream
// too. Export writes the whole list and does not look at the selection.
void ProfileList::selectionChanged()
{
    const bool profile = !selectedName().isEmpty();
    const bool any = form->lvProfiles->currentIndex().isValid();
    form->btnEdit->setEnabled(profile);
    form->btnRemove->setEnabled(profile);
    form->btnCheck->setEnabled(any && watches);
    form->btnHistory->setEnabled(any);
    form->btnExport->setEnabled(store && !store->profiles().isEmpty());
}

// Takes a watch id and hides QWidget::setEnabled(bool) for callers that hold a ProfileList.
void ProfileList::setEnabled(const QString &id, bool enabled)
{
    if (!store)
        return;
    QList<WatchProfile> all = store->profiles();
    for (WatchProfile &p : all)
        if (WatchIdOf(p) == id)
            p.enabled = enabled;
    SaveOrKeepCopy(store, all, confirm, inform);
}

void ProfileList::addClicked()
{
    emit addRequested();
}

void ProfileList::editClicked()
{
    const WatchProfile *p = rows->profileAt(form->lvProfiles->currentIndex().row());
    // The name goes along separately: the profile may be renamed while edited, and the stored one
    // is still found under its old name.
    if (p)
        emit editRequested(*p, p->name);
}

void ProfileList::removeClicked()
{
    const QString id = selectedId();
    const QString name = selectedName();
    if (!store || name.isEmpty())
        return;
    // Stays false if the function set by setConfirmRemoval() does not write to it.
    bool dropHistory = false;
    if (!confirmRemoval(
            _(QStringLiteral("Remove the watch profile \"%1\"?")).arg(kw::Elided(name, ShownName)),
            &dropHistory))
        return;
    // Read after the answer, because the message box runs an event loop in which the list may have
    // changed. For the same reason the profile is taken out by the id noted before the question.
    QList<WatchProfile> all = store->profiles();
    all.removeIf([&](const WatchProfile &p) { return WatchIdOf(p) == id; });
    // A change kept only as a copy removes nothing: the history stays.
    if (SaveOrKeepCopy(store, all, confirm, inform) && dropHistory)
        emit historyDropped(id);
}

void ProfileList::checkClicked()
{
    const int row = form->lvProfiles->currentIndex().row();
    if (row < 0 || !watches)
        return;
    kw::Announce(form->lblStatus,
                 _(QStringLiteral("Checking %1...")).arg(rows->index(row, 0).data().toString()));
    // Both are noted before checkNow(), so that a stateChanged sent from within that call already
    // finds them. Asking for another row's check replaces them: only the check asked for last is
    // announced.
    checkAsked = rows->idAt(row);
    checkBefore = watches->state(checkAsked).lastCheck;
    watches->checkNow(checkAsked);
}

// Announces the end of a check the user asked for. If the last check was at 10:00, a change of
// state that still says 10:00 is passed over, and the first with another time is announced.
void ProfileList::stateChanged(const QString &id)
{
    if (checkAsked.isEmpty() || id != checkAsked || !watches ||
        watches->state(id).lastCheck == checkBefore)
        return;
    // Forgotten at once, so that later checks of this watch, not asked for here, stay silent.
    checkAsked.clear();
    const int row = rows->rowOf(id);
    if (row >= 0)
        announceRow(row);
}

void ProfileList::announceRow(int row)
{
    // The row's cells change without the focus on them: the status line
    // below says it once, and the cell tells that its name changed.
    kw::Announce(form->lblStatus, rows->spokenText(row));
    // Without a screen reader or the like there is nobody to tell, and the accessible objects need
    // not be made.
    if (QAccessible::isActive()) {
        if (QAccessibleInterface *view = QAccessible::queryAccessibleInterface(form->lvProfiles)) {
            if (QAccessibleTableInterface *table = view->tableInterface()) {
                if (QAccessibleInterface *cell = table->cellAt(row, Model::StatusColumn)) {
                    QAccessibleEvent changed(cell, QAccessible::NameChanged);
                    QAccessible::updateAccessibility(&changed);
                }
            }
        }
    }
}

void ProfileList::importClicked()
{
    const QString path =
        kw::AskOpenFileName(this, _(QStringLiteral("Import watch profiles")), {},
                            _(QStringLiteral("Watch profiles (*.json);;All files (*)")));
    if (!path.isEmpty())
        importFrom(path);
}

void ProfileList::exportClicked()
{
    const QString path = kw::AskSaveFileName(
        this, _(QStringLiteral("Export watch profiles")), QStringLiteral("profiles.json"),
        _(QStringLiteral("Watch profiles (*.json);;All files (*)")));
    if (!path.isEmpty())
        exportTo(path);
}

// Works on a copy up to the last line, so a bad file, an empty one or a refusal leaves the store
// unchanged. True only when SaveOrKeepCopy() reports success.
bool ProfileList::importFrom(const QString &path)
{
    if (!store)
        return false;
    const QString fileName = QFileInfo(path).fileName();
    // Bounded and checked whole, as profiles.json is: one fault and nothing is taken.
    const ProfilesFileRead bytes = ReadProfilesFile(path);
    // A missing file is no error to ReadProfilesFile(), but here the user chose a path, so it gets
    // its own message.
    if (!bytes.ok() || !bytes.exists) {
        inform(bytes.ok() ? _(QStringLiteral("%1: there is no such file")).arg(fileName)
                          : bytes.error);
        return false;
    }
    const ProfilesParse read = ParseProfiles(bytes.content, fileName);
    if (!read.ok()) {
        inform(read.error);
        return false;
    }
    if (read.profiles.isEmpty()) {
        inform(_(QStringLiteral("%1 holds no watch profiles.")).arg(fileName));
        return false;
    }
    QList<WatchProfile> merged = store->profiles();
    QStringList names, replaced;
    // Profiles are matched by name. With A and B stored and B and C in the file, merged becomes A,
    // the new B under the old B's id, and C; the question lists B and C and says that B is
    // replaced.
    for (const WatchProfile &p : read.profiles) {
        names << p.name;
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const WatchProfile &o) { return o.name == p.name; });
        if (same != merged.end()) {
            // What is kept about the profile follows the one it replaces.
            const QString id = same->id;
            *same = p;
            same->id = id;
            replaced << p.name;
        } else {
            merged << p;
        }
    }
    // Both values go into one arg() call, which fills the places together; with two calls, a "%2"
    // inside a file name would be taken for the second place.
    QString question =
        ngettext(QStringLiteral("Import this watch profile from %1: %2?"),
                 QStringLiteral("Import these watch profiles from %1: %2?"), names.size())
            .arg(kw::Elided(fileName, ShownName), shownNames(names));
    if (!replaced.isEmpty())
        question +=
            u'\n' + ngettext(QStringLiteral("It replaces the profile of the same name: %1."),
                             QStringLiteral("They replace the profiles of the same name: %1."),
                             replaced.size())
                        .arg(shownNames(replaced));
    if (!confirm(question))
        return false;
    return SaveOrKeepCopy(store, merged, confirm, inform);
}

// Writes all the store's profiles, whatever is selected. A failed write is told through inform;
// without a store it returns false silently.
bool ProfileList::exportTo(const QString &path)
{
    if (!store)
        return false;
    QString error;
    if (!SaveProfiles(path, store->profiles(), &error)) {
        inform(error);
        return false;
    }
    return true;
}

} // namespace kwillwatch
