#include "gui/filedialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>

#include <algorithm>

namespace kw {

namespace {

// Widens each column of the detail list to its header and its widest
// entry, and the dialog by what the list then lacks, up to the screen.
void fitColumns(QFileDialog *dialog)
{
    auto *list = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!list || !list->isVisible())
        return;
    QHeaderView *header = list->header();
    // The tree hides its own measure; the view's is the same.
    const QAbstractItemView *view = list;
    int total = 0;
    for (int i = 0; i < header->count(); ++i) {
        if (header->isSectionHidden(i))
            continue;
        const int wanted = std::max(header->sectionSizeHint(i), view->sizeHintForColumn(i));
        if (header->sectionSize(i) < wanted)
            header->resizeSection(i, wanted);
        total += header->sectionSize(i);
    }
    const int lacking = total + list->verticalScrollBar()->sizeHint().width() +
                        2 * list->frameWidth() - list->width();
    if (lacking <= 0)
        return;
    const QScreen *screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
    const int room = screen ? screen->availableGeometry().width() : dialog->width() + lacking;
    dialog->resize(std::min(dialog->width() + lacking, room), dialog->height());
}

QString ask(QFileDialog &dialog)
{
    // Once shown, and again as each folder's entries (and their dates) come.
    QTimer::singleShot(0, &dialog, [&dialog] { fitColumns(&dialog); });
    if (auto *model = dialog.findChild<QFileSystemModel *>())
        QObject::connect(model, &QFileSystemModel::directoryLoaded, &dialog,
                         [&dialog] { fitColumns(&dialog); });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

} // namespace

QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter)
{
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return ask(dialog);
}

QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter)
{
    QFileDialog dialog(parent, caption, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return ask(dialog);
}

} // namespace kw
