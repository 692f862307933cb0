#include "gui/formtranslation.h"

#include "locale/gettext.h"

#include <QAction>
#include <QMenu>
#include <QMetaProperty>
#include <QSet>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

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
            const QString value = property.read(object).toString();
            if (value.isEmpty())
                continue;
            const QString translated = _(value);
            if (translated != value)
                property.write(object, translated);
        } else if (type == QMetaType::QStringList) {
            QStringList lines = property.read(object).toStringList();
            bool changed = false;
            for (QString &line : lines) {
                if (line.isEmpty())
                    continue;
                const QString translated = _(line);
                changed = changed || translated != line;
                line = translated;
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
    translateProperties(object);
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
