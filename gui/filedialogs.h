#pragma once

#include <QString>

class QWidget;

namespace kw {

// The framework's file dialogs (as QFileDialog::getOpenFileName and
// getSaveFileName), with the columns of their file list wide enough for
// their headers and dates in any language, the dialog wider to hold them
// where the screen allows. Empty when the user cancels.
QString AskOpenFileName(QWidget *parent, const QString &caption, const QString &folder,
                        const QString &filter);
QString AskSaveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                        const QString &filter);

} // namespace kw
