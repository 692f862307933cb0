#include "gui/formtranslation.h"

#include "locale/gettext.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QWidget>

#include <array>
#include <optional>

namespace {

// The texts an item of a form keeps besides its properties.
constexpr std::array ItemRoles = {Qt::DisplayRole, Qt::ToolTipRole, Qt::StatusTipRole,
                                  Qt::WhatsThisRole};

// The translation of a text, or nothing when it is empty or has none.
std::optional<QString> translationOf(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString translated = _(text);
    if (translated == text)
        return std::nullopt;
    return translated;
}

// read(role) gives what an item holds, write(role, text) changes it; only
// texts are looked up (an item's display may be a number or a date).
template <typename Read, typename Write> void translateItem(Read read, Write write)
{
    for (const Qt::ItemDataRole role : ItemRoles) {
        const QVariant value = read(role);
        if (value.metaType().id() != QMetaType::QString)
            continue;
        if (const auto translated = translationOf(value.toString()))
            write(role, *translated);
    }
}

void translateTreeItem(QTreeWidgetItem *item)
{
    for (int column = 0; column < item->columnCount(); ++column)
        translateItem([&](int role) { return item->data(column, role); },
                      [&](int role, const QString &text) { item->setData(column, role, text); });
    for (int i = 0; i < item->childCount(); ++i)
        translateTreeItem(item->child(i));
}

template <typename Item> void translateFlatItem(Item *item)
{
    if (item)
        translateItem([&](int role) { return item->data(role); },
                      [&](int role, const QString &text) { item->setData(role, text); });
}

// The items a Designer form keeps in a widget rather than in properties: a
// combo box's entries, the tabs of a tab bar (a tab widget's too), the
// headers and items of the item widgets. A tool box's pages need nothing:
// their buttons, its children, hold the texts.
void translateItems(QObject *object)
{
    if (auto *box = qobject_cast<QComboBox *>(object)) {
        // Only the entries the box keeps itself: a model handed to it is
        // data, not the form's.
        if (box->model()->parent() != box)
            return;
        for (int i = 0; i < box->count(); ++i)
            translateItem([&](int role) { return box->itemData(i, role); },
                          [&](int role, const QString &text) { box->setItemData(i, text, role); });
    } else if (auto *bar = qobject_cast<QTabBar *>(object)) {
        for (int i = 0; i < bar->count(); ++i) {
            if (const auto text = translationOf(bar->tabText(i)))
                bar->setTabText(i, *text);
            if (const auto tip = translationOf(bar->tabToolTip(i)))
                bar->setTabToolTip(i, *tip);
            if (const auto what = translationOf(bar->tabWhatsThis(i)))
                bar->setTabWhatsThis(i, *what);
        }
    } else if (auto *tree = qobject_cast<QTreeWidget *>(object)) {
        translateTreeItem(tree->headerItem());
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            translateTreeItem(tree->topLevelItem(i));
    } else if (auto *table = qobject_cast<QTableWidget *>(object)) {
        for (int column = 0; column < table->columnCount(); ++column)
            translateFlatItem(table->horizontalHeaderItem(column));
        for (int row = 0; row < table->rowCount(); ++row) {
            translateFlatItem(table->verticalHeaderItem(row));
            for (int column = 0; column < table->columnCount(); ++column)
                translateFlatItem(table->item(row, column));
        }
    } else if (auto *list = qobject_cast<QListWidget *>(object)) {
        for (int i = 0; i < list->count(); ++i)
            translateFlatItem(list->item(i));
    }
}

void translateProperties(QObject *object)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable() || !property.isStored() ||
            qstrcmp(property.name(), "objectName") == 0)
            continue;
        const int type = property.metaType().id();
        if (type == QMetaType::QString) {
            if (const auto translated = translationOf(property.read(object).toString()))
                property.write(object, *translated);
        } else if (type == QMetaType::QStringList) {
            QStringList lines = property.read(object).toStringList();
            bool changed = false;
            for (QString &line : lines) {
                if (const auto translated = translationOf(line)) {
                    line = *translated;
                    changed = true;
                }
            }
            if (changed)
                property.write(object, lines);
        }
    }
}

// Owned objects are the children; a tray icon's menu and a widget's actions
// are often kept elsewhere but belong to the form all the same.
void translateTree(QObject *object, QSet<QObject *> &done)
{
    if (!object || done.contains(object))
        return;
    done.insert(object);
    // The properties first: an editable combo box's text then follows its
    // item, and its line field holds nothing else to translate.
    translateProperties(object);
    translateItems(object);
    if (auto *box = qobject_cast<QComboBox *>(object); box && box->lineEdit())
        done.insert(box->lineEdit());
    const QObjectList children = object->children();
    for (QObject *child : children)
        translateTree(child, done);
    if (auto *tray = qobject_cast<QSystemTrayIcon *>(object))
        translateTree(tray->contextMenu(), done);
    if (auto *widget = qobject_cast<QWidget *>(object)) {
        for (QAction *action : widget->actions())
            translateTree(action, done);
    }
    if (auto *action = qobject_cast<QAction *>(object))
        translateTree(action->menu(), done);
}

} // namespace

void TranslateComponent(QObject *form)
{
    QSet<QObject *> done;
    translateTree(form, done);
}
