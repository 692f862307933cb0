#include "notifier/profilesui/profilelist.h"

#include "gui/announce.h"
#include "gui/designlook.h"
#include "gui/filedialogs.h"
#include "locale/gettext.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profilesui/profilesave.h"
#include "notifier/watch/profilewatcher.h"

#include <QAccessible>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kwillwatch {

namespace {
enum Column
{
    NameColumn,
    IntervalColumn,
    ValuesColumn,
    StatusColumn,
    LastCheckColumn,
    OpenColumn,
    Columns
};
constexpr int NameRole = Qt::UserRole;
// A name from a file is cut to this in a question; a list of them to this many names.
constexpr int ShownName = 60;
constexpr int ShownNames = 10;
constexpr int StreamRole = Qt::UserRole + 1;

QString timeText(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    return when.date() == QDate::currentDate() ? locale.toString(when.time(), QLocale::ShortFormat)
                                               : locale.toString(when, QLocale::ShortFormat);
}

// Names as a question lists them: each cut, and only the first few.
QString shownNames(const QStringList &names)
{
    QStringList shown;
    for (qsizetype i = 0; i < names.size() && i < ShownNames; ++i)
        shown << kw::Elided(names[i], ShownName);
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > ShownNames)
        text += u' ' + _(QStringLiteral("and %1 more")).arg(names.size() - ShownNames);
    return text;
}

QString statusWord(const ProfileState *state, const QList<ReadResult> &last)
{
    if (!state)
        return _(QStringLiteral("Not checked yet"));
    if (state->status() != ProfileStatus::Ok)
        return StatusWord(state->status());
    // A selector the browser refuses or a pattern stopped by its limits: the
    // rule itself must change.
    for (const ReadResult &r : last)
        if (r.status == ReadResult::Error)
            return _(QStringLiteral("Rule invalid"));
    for (const ReadResult &r : last)
        if (r.status == ReadResult::TooCostly)
            return _(QStringLiteral("Rule too costly"));
    return _(QStringLiteral("OK"));
}
} // namespace

ProfileList::ProfileList(ProfileStore *s, ProfileWatcher *w, QWidget *parent)
    : QDialog(parent), store(s), watcher(w)
{
    setObjectName(QStringLiteral("frmProfiles"));
    setWindowTitle(_(QStringLiteral("Watch profiles")));
    setFont(kw::DesignFont());
    setSizeGripEnabled(true);
    confirm = [this](const QString &question) {
        return kw::AskYesNo(this, question, QMessageBox::No);
    };
    inform = [this](const QString &text) { kw::ShowWarning(this, text); };

    auto *top = new QVBoxLayout(this);
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("lvProfiles"));
    tree->setAccessibleName(_(QStringLiteral("Watch profiles")));
    tree->setColumnCount(Columns);
    tree->setHeaderLabels({_(QStringLiteral("Name")), _(QStringLiteral("Interval")),
                           _(QStringLiteral("Last values")), _(QStringLiteral("Status")),
                           _(QStringLiteral("Last check")), _(QStringLiteral("Page"))});
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->header()->setSectionResizeMode(ValuesColumn, QHeaderView::Stretch);
    top->addWidget(tree);
    // Column widths from the first rows only: measuring thousands of rows
    // on every layout made a long list slow.
    tree->header()->setResizeContentsPrecision(100);
    // Buttons are placed once the view has settled, not in the middle of a
    // change of the rows (which would lay the whole list out each time).
    buttonsDue = new QTimer(this);
    buttonsDue->setSingleShot(true);
    buttonsDue->setInterval(0);
    connect(buttonsDue, &QTimer::timeout, this, &ProfileList::placeButtons);
    tree->viewport()->installEventFilter(this);
    connect(tree->verticalScrollBar(), &QScrollBar::valueChanged, buttonsDue,
            qOverload<>(&QTimer::start));

    auto *buttons = new QHBoxLayout;
    const auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAccessibleName(QString(caption).remove(u'&').remove(QStringLiteral("...")));
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button("btnAdd", _(QStringLiteral("&Add...")));
    btnEdit = button("btnEdit", _(QStringLiteral("&Edit...")));
    btnRemove = button("btnRemove", _(QStringLiteral("&Remove")));
    btnCheck = button("btnCheck", _(QStringLiteral("&Check now")));
    buttons->addStretch(1);
    btnImport = button("btnImport", _(QStringLiteral("&Import...")));
    btnExport = button("btnExport", _(QStringLiteral("E&xport...")));
    btnClose = button("btnClose", _(QStringLiteral("C&lose")));
    // No button acts on Enter but the one that has the focus.
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);
    top->addLayout(buttons);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    kw::MarkAsStatus(lblStatus);
    lblStatus->hide();
    top->addWidget(lblStatus);

    connect(btnAdd, &QPushButton::clicked, this, &ProfileList::addClicked);
    connect(btnEdit, &QPushButton::clicked, this, &ProfileList::editClicked);
    connect(btnRemove, &QPushButton::clicked, this, &ProfileList::removeClicked);
    connect(btnCheck, &QPushButton::clicked, this, &ProfileList::checkClicked);
    connect(btnImport, &QPushButton::clicked, this, &ProfileList::importClicked);
    connect(btnExport, &QPushButton::clicked, this, &ProfileList::exportClicked);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, &ProfileList::selectionChanged);
    connect(tree, &QTreeWidget::itemChanged, this, &ProfileList::itemChanged);
    connect(tree, &QTreeWidget::itemActivated, this, [this] {
        if (!selectedName().isEmpty())
            editClicked();
    });
    if (store)
        connect(store, &ProfileStore::profilesChanged, this, &ProfileList::refill);
    if (watcher) {
        connect(watcher, &ProfileWatcher::checked, this, &ProfileList::updateRow);
        connect(watcher, &ProfileWatcher::checked, this, [this](const QString &name) {
            if (checkAsked.isEmpty() || name != checkAsked)
                return;
            checkAsked.clear();
            for (int i = 1; i < tree->topLevelItemCount(); ++i)
                if (tree->topLevelItem(i)->data(0, NameRole).toString() == name)
                    announceRow(tree->topLevelItem(i));
        });
    }

    stream.name = _(QStringLiteral("Stream (built in)"));
    refill();
    tree->setCurrentItem(tree->topLevelItem(0));
    resize(760, 320);
}

void ProfileList::setConfirm(std::function<bool(const QString &)> f)
{
    confirm = std::move(f);
}

void ProfileList::setInform(std::function<void(const QString &)> f)
{
    inform = std::move(f);
}

void ProfileList::setStream(const StreamRow &row)
{
    const bool answered = streamAsked && row.lastCheck != stream.lastCheck;
    stream = row;
    fillStreamRow();
    if (answered) {
        streamAsked = false;
        announceRow(tree->topLevelItem(0));
    }
}

void ProfileList::refill()
{
    const QList<WatchProfile> profiles = store ? store->profiles() : QList<WatchProfile>{};
    QStringList names;
    names.reserve(profiles.size());
    for (const WatchProfile &p : profiles)
        names << p.name;
    // Rows are only taken out and added at the end here; any other change
    // of order builds the list again, in one pass.
    const QSet<QString> kept(names.cbegin(), names.cend());
    QList<QTreeWidgetItem *> gone;
    QStringList staying;
    for (int i = 1; i < tree->topLevelItemCount(); ++i) {
        const QString name = tree->topLevelItem(i)->data(0, NameRole).toString();
        if (kept.contains(name))
            staying << name;
        else
            gone << tree->topLevelItem(i);
    }
    constexpr int MostTakenOut = 16;
    const bool inPlace = tree->topLevelItemCount() > 0 && gone.size() <= MostTakenOut &&
                         names.mid(0, staying.size()) == staying;

    const QString selected = selectedName();
    const bool streamSelected = tree->currentItem() && selected.isEmpty();
    filling = true;
    if (inPlace) {
        for (QTreeWidgetItem *item : gone) {
            const QString name = item->data(0, NameRole).toString();
            rows.remove(name);
            shown.remove(name);
            delete tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
        }
    } else {
        staying.clear();
        rows.clear();
        shown.clear();
        tree->clear();
        auto *streamItem = new QTreeWidgetItem;
        streamItem->setData(0, StreamRole, true);
        tree->addTopLevelItem(streamItem);
    }
    // New rows are filled before they join the tree, which then hears of
    // them once.
    QList<QTreeWidgetItem *> added;
    for (qsizetype i = staying.size(); i < profiles.size(); ++i) {
        auto *item = new QTreeWidgetItem;
        item->setData(0, NameRole, profiles[i].name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        rows.insert(profiles[i].name, item);
        shown.insert(profiles[i].name, profiles[i]);
        fillRow(item, profiles[i]);
        added << item;
    }
    tree->addTopLevelItems(added);
    for (qsizetype i = 0; i < staying.size(); ++i) {
        const WatchProfile &p = profiles[i];
        if (*shown.constFind(p.name) == p)
            continue;
        shown.insert(p.name, p);
        // Its button names the address, which may have changed.
        tree->removeItemWidget(rows.value(p.name), OpenColumn);
        updateRow(p.name);
    }
    filling = false;
    buttonsDue->start();
    if (!inPlace)
        fillStreamRow();
    if (!selected.isEmpty() && rows.contains(selected))
        tree->setCurrentItem(rows.value(selected));
    else if (streamSelected || !tree->currentItem())
        tree->setCurrentItem(tree->topLevelItem(0));
    selectionChanged();
}

void ProfileList::fillStreamRow()
{
    QTreeWidgetItem *item = tree->topLevelItem(0);
    if (!item)
        return;
    const QSignalBlocker quiet(tree);
    // Shown, never changed here: the main window's "Check G+:" rules it.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    item->setCheckState(NameColumn, stream.enabled ? Qt::Checked : Qt::Unchecked);
    item->setText(NameColumn, stream.name);
    item->setText(IntervalColumn, _(QStringLiteral("%1 min")).arg(stream.interval));
    item->setText(ValuesColumn, stream.lastValues);
    item->setText(StatusColumn, stream.status);
    item->setText(LastCheckColumn, timeText(stream.lastCheck));
    QStringList said{stream.name, stream.status, stream.lastValues};
    said.removeAll(QString());
    item->setData(NameColumn, Qt::AccessibleTextRole, said.join(QStringLiteral(", ")));
}

void ProfileList::placeButtons()
{
    // Only the rows on screen have their button: thousands of widgets would
    // make the list slow to open and to scroll.
    const QRect area = tree->viewport()->rect();
    for (QTreeWidgetItem *item = tree->itemAt(area.topLeft());
         item && tree->visualItemRect(item).top() <= area.bottom(); item = tree->itemBelow(item)) {
        const auto p = shown.constFind(item->data(0, NameRole).toString());
        if (p == shown.cend() || tree->itemWidget(item, OpenColumn))
            continue;
        auto *open = new QPushButton(_(QStringLiteral("Open")), tree);
        open->setObjectName(QStringLiteral("btnOpenRow"));
        open->setAccessibleName(_(QStringLiteral("Open %1")).arg(p->name));
        open->setToolTip(
            kw::PlainToolTip(_(QStringLiteral("Show %1 in the main window")).arg(p->address)));
        const QString address = p->address;
        connect(open, &QPushButton::clicked, this,
                [this, address] { emit openRequested(address); });
        tree->setItemWidget(item, OpenColumn, open);
    }
}

bool ProfileList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tree->viewport() && event->type() == QEvent::Resize)
        buttonsDue->start();
    return QWidget::eventFilter(watched, event);
}

void ProfileList::updateRow(const QString &name)
{
    QTreeWidgetItem *item = rows.value(name);
    const auto found = shown.constFind(name);
    if (!item || found == shown.cend())
        return;
    fillRow(item, *found);
    // The view does not learn of changes made with its signals blocked.
    tree->viewport()->update();
}

void ProfileList::fillRow(QTreeWidgetItem *item, const WatchProfile &p)
{
    const QString &name = p.name;
    const ProfileState *state = watcher ? watcher->state(name) : nullptr;
    QStringList values;
    if (state) {
        const QList<std::optional<QString>> &seen = state->values();
        for (qsizetype r = 0; r < seen.size() && r < p.readings.size(); ++r)
            if (seen[r])
                values << _(QStringLiteral("%1: %2")).arg(p.readings[r].label, *seen[r]);
    }
    const QString status =
        statusWord(state, watcher ? watcher->lastResults(name) : QList<ReadResult>{});
    const QString valueText = values.join(QStringLiteral("; "));
    const QSignalBlocker quiet(tree);
    item->setCheckState(NameColumn, p.enabled ? Qt::Checked : Qt::Unchecked);
    item->setText(NameColumn, p.name);
    item->setText(IntervalColumn, _(QStringLiteral("%1 min")).arg(p.interval));
    item->setText(ValuesColumn, valueText);
    item->setText(StatusColumn, status);
    item->setText(LastCheckColumn, state ? timeText(state->lastCheck()) : QString());
    QStringList said{p.name, status, valueText};
    said.removeAll(QString());
    item->setData(NameColumn, Qt::AccessibleTextRole, said.join(QStringLiteral(", ")));
    // The cell under the Open button reads as the button does, made or not.
    item->setData(OpenColumn, Qt::AccessibleTextRole, _(QStringLiteral("Open %1")).arg(p.name));
}

QString ProfileList::statusOf(const QString &name) const
{
    const QTreeWidgetItem *item = rows.value(name);
    return item ? item->text(StatusColumn) : QString();
}

void ProfileList::selectProfile(const QString &name)
{
    if (QTreeWidgetItem *item = rows.value(name))
        tree->setCurrentItem(item);
}

QString ProfileList::selectedName() const
{
    const QTreeWidgetItem *item = tree->currentItem();
    return item ? item->data(0, NameRole).toString() : QString();
}

void ProfileList::selectionChanged()
{
    const bool profile = !selectedName().isEmpty();
    const bool any = tree->currentItem() != nullptr;
    btnEdit->setEnabled(profile);
    btnRemove->setEnabled(profile);
    btnCheck->setEnabled(any);
    btnExport->setEnabled(store && !store->profiles().isEmpty());
}

void ProfileList::itemChanged(QTreeWidgetItem *item, int column)
{
    if (filling || column != NameColumn || item->data(0, StreamRole).toBool())
        return;
    const QString name = item->data(0, NameRole).toString();
    setEnabled(name, item->checkState(NameColumn) == Qt::Checked);
}

void ProfileList::setEnabled(const QString &name, bool enabled)
{
    if (!store)
        return;
    QList<WatchProfile> all = store->profiles();
    for (WatchProfile &p : all)
        if (p.name == name)
            p.enabled = enabled;
    // The box shows the file's word again.
    if (!SaveOrKeepCopy(store, all, confirm, inform))
        updateRow(name);
}

void ProfileList::addClicked()
{
    emit addRequested();
}

void ProfileList::editClicked()
{
    const QString name = selectedName();
    if (!store || name.isEmpty())
        return;
    for (const WatchProfile &p : store->profiles())
        if (p.name == name)
            emit editRequested(p, name);
}

void ProfileList::removeClicked()
{
    const QString name = selectedName();
    if (!store || name.isEmpty())
        return;
    if (!confirm(
            _(QStringLiteral("Remove the watch profile \"%1\"?")).arg(kw::Elided(name, ShownName))))
        return;
    QList<WatchProfile> all = store->profiles();
    all.removeIf([&](const WatchProfile &p) { return p.name == name; });
    SaveOrKeepCopy(store, all, confirm, inform);
}

void ProfileList::checkClicked()
{
    const QTreeWidgetItem *item = tree->currentItem();
    if (!item)
        return;
    kw::Announce(lblStatus, _(QStringLiteral("Checking %1...")).arg(item->text(NameColumn)));
    if (item->data(0, StreamRole).toBool()) {
        streamAsked = true;
        emit streamCheckRequested();
    } else if (watcher) {
        checkAsked = selectedName();
        watcher->checkNow(checkAsked);
    }
}

void ProfileList::announceRow(QTreeWidgetItem *item)
{
    // The row's cells change without the focus on them: the status line
    // below says it once, and the cell tells that its name changed.
    const QString said = item->data(NameColumn, Qt::AccessibleTextRole).toString();
    kw::Announce(lblStatus, said);
    if (QAccessible::isActive()) {
        if (QAccessibleInterface *view = QAccessible::queryAccessibleInterface(tree)) {
            if (QAccessibleTableInterface *table = view->tableInterface()) {
                const int row = tree->indexOfTopLevelItem(item);
                if (QAccessibleInterface *cell = table->cellAt(row, StatusColumn)) {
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

bool ProfileList::importFrom(const QString &path)
{
    if (!store)
        return false;
    const QString fileName = QFileInfo(path).fileName();
    // Bounded and checked whole, as profiles.json is: one fault and nothing is taken.
    const ProfilesFileRead bytes = ReadProfilesFile(path);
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
