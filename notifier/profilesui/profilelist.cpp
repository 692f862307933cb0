#include "notifier/profilesui/profilelist.h"

#include "gui/designlook.h"
#include "locale/gettext.h"
#include "notifier/profiles/profilefile.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profiles/profilewatcher.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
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
constexpr int StreamRole = Qt::UserRole + 1;

QString timeText(const QDateTime &when)
{
    if (!when.isValid())
        return {};
    const QLocale locale;
    return when.date() == QDate::currentDate() ? locale.toString(when.time(), QLocale::ShortFormat)
                                               : locale.toString(when, QLocale::ShortFormat);
}

QString statusWord(const ProfileState *state, const QList<ReadResult> &last)
{
    if (!state)
        return _(QStringLiteral("Not checked yet"));
    switch (state->status()) {
    case ProfileStatus::NotChecked:
        return _(QStringLiteral("Not checked yet"));
    case ProfileStatus::SignedOut:
        return _(QStringLiteral("Signed out"));
    case ProfileStatus::CannotRead:
        return _(QStringLiteral("Cannot read"));
    case ProfileStatus::Ok:
        break;
    }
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
    : QWidget(parent, Qt::Window), store(s), watcher(w)
{
    setObjectName(QStringLiteral("frmProfiles"));
    setWindowTitle(_(QStringLiteral("Watch profiles")));
    setFont(kw::DesignFont());
    confirm = [this](const QString &question) {
        kw::CentredBox box(QMessageBox::Question, windowTitle(), question,
                           QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    inform = [this](const QString &text) {
        kw::CentredBox box(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
        box.exec();
    };

    auto *top = new QVBoxLayout(this);
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("lvProfiles"));
    tree->setAccessibleName(_(QStringLiteral("Watch profiles")));
    tree->setColumnCount(Columns);
    tree->setHeaderLabels({_(QStringLiteral("Name")), _(QStringLiteral("Interval")),
                           _(QStringLiteral("Last values")), _(QStringLiteral("Status")),
                           _(QStringLiteral("Last check")), QString()});
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setAllColumnsShowFocus(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->header()->setStretchLastSection(false);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->header()->setSectionResizeMode(ValuesColumn, QHeaderView::Stretch);
    top->addWidget(tree);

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
    top->addLayout(buttons);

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
    if (watcher)
        connect(watcher, &ProfileWatcher::checked, this, &ProfileList::updateRow);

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
    stream = row;
    fillStreamRow();
}

void ProfileList::refill()
{
    const QString selected = selectedName();
    const bool streamSelected = tree->currentItem() && selected.isEmpty();
    filling = true;
    tree->clear();
    auto *streamItem = new QTreeWidgetItem(tree);
    streamItem->setData(0, StreamRole, true);
    const QList<WatchProfile> profiles = store ? store->profiles() : QList<WatchProfile>{};
    for (const WatchProfile &p : profiles) {
        auto *item = new QTreeWidgetItem(tree);
        item->setData(0, NameRole, p.name);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        auto *open = new QPushButton(_(QStringLiteral("Open")), tree);
        open->setObjectName(QStringLiteral("btnOpenRow"));
        open->setAccessibleName(_(QStringLiteral("Open %1")).arg(p.name));
        open->setToolTip(_(QStringLiteral("Show %1 in the main window")).arg(p.address));
        const QString address = p.address;
        connect(open, &QPushButton::clicked, this,
                [this, address] { emit openRequested(address); });
        tree->setItemWidget(item, OpenColumn, open);
    }
    filling = false;
    fillStreamRow();
    for (const WatchProfile &p : profiles)
        updateRow(p.name);
    if (!selected.isEmpty())
        selectProfile(selected);
    else if (streamSelected)
        tree->setCurrentItem(streamItem);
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
    item->setData(
        NameColumn, Qt::AccessibleTextRole,
        QStringList{stream.name, stream.status, stream.lastValues}.join(QStringLiteral(", ")));
}

void ProfileList::updateRow(const QString &name)
{
    if (!store)
        return;
    for (int i = 1; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = tree->topLevelItem(i);
        if (item->data(0, NameRole).toString() != name)
            continue;
        WatchProfile p;
        for (const WatchProfile &o : store->profiles())
            if (o.name == name)
                p = o;
        const ProfileState *state = watcher ? watcher->state(name) : nullptr;
        QStringList values;
        if (state) {
            const QList<std::optional<QString>> &seen = state->values();
            for (qsizetype r = 0; r < seen.size() && r < p.readings.size(); ++r)
                if (seen[r])
                    values << p.readings[r].label + QStringLiteral(": ") + *seen[r];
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
        item->setData(NameColumn, Qt::AccessibleTextRole,
                      QStringList{p.name, status, valueText}.join(QStringLiteral(", ")));
        // The view does not learn of changes made with its signals blocked.
        tree->viewport()->update();
        return;
    }
}

QString ProfileList::statusOf(const QString &name) const
{
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, NameRole).toString() == name)
            return tree->topLevelItem(i)->text(StatusColumn);
    return {};
}

void ProfileList::selectProfile(const QString &name)
{
    for (int i = 1; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->data(0, NameRole).toString() == name)
            tree->setCurrentItem(tree->topLevelItem(i));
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
    QString error;
    if (!store->save(all, &error)) {
        inform(error);
        refill();
    }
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
    if (!confirm(_(QStringLiteral("Remove the watch profile \"%1\"?")).arg(name)))
        return;
    QList<WatchProfile> all = store->profiles();
    all.removeIf([&](const WatchProfile &p) { return p.name == name; });
    QString error;
    if (!store->save(all, &error))
        inform(error);
}

void ProfileList::checkClicked()
{
    const QTreeWidgetItem *item = tree->currentItem();
    if (!item)
        return;
    if (item->data(0, StreamRole).toBool())
        emit streamCheckRequested();
    else if (watcher)
        watcher->checkNow(selectedName());
}

void ProfileList::importClicked()
{
    const QString path =
        QFileDialog::getOpenFileName(this, _(QStringLiteral("Import watch profiles")), {},
                                     _(QStringLiteral("Watch profiles (*.json);;All files (*)")));
    if (!path.isEmpty())
        importFrom(path);
}

void ProfileList::exportClicked()
{
    const QString path = QFileDialog::getSaveFileName(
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
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        inform(_(QStringLiteral("%1: %2"))
                   .arg(fileName,
                        _(QStringLiteral("the file cannot be read: %1")).arg(file.errorString())));
        return false;
    }
    // Checked whole, as profiles.json is: one fault and nothing is taken.
    const ProfilesParse read = ParseProfiles(file.readAll(), fileName);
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
            *same = p;
            replaced << p.name;
        } else {
            merged << p;
        }
    }
    QString question = _(QStringLiteral("Import these watch profiles from %1: %2?"))
                           .arg(fileName, names.join(QStringLiteral(", ")));
    if (!replaced.isEmpty())
        question += u'\n' + _(QStringLiteral("They replace the profiles of the same name: %1."))
                                .arg(replaced.join(QStringLiteral(", ")));
    if (!confirm(question))
        return false;
    QString error;
    if (!store->save(merged, &error)) {
        inform(error);
        return false;
    }
    return true;
}

bool ProfileList::exportTo(const QString &path)
{
    if (!store)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ProfilesToJson(store->profiles())) < 0 ||
        !file.commit()) {
        inform(_(QStringLiteral("Unable to save %1: %2")).arg(path, file.errorString()));
        return false;
    }
    return true;
}

} // namespace kwillwatch
