/*
 * Passes Qt's event delivery through RunShowingErrors, so that an Error or other std::exception
 * from a handler ends in a modal box instead of unwinding the event loop. Creating the application
 * also registers the box for catalog problems.
 */
#include "gui/application.h"

#include "locale/textdomain.h"

#include <QMessageBox>

namespace kw {

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    InstallLocalizationProblemBox();
}

// Kept apart from applicationDisplayName, which Qt appends to window captions.
static QString &applicationTitle()
{
    // Created on first use, so the title can be set before the application object exists.
    static QString value;
    return value;
}

QString Application::title()
{
    return applicationTitle();
}

void Application::setTitle(const QString &title)
{
    applicationTitle() = title;
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // Stays false when the handler threw, so the event counts as not handled.
    bool handled = false;
    RunShowingErrors([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::showException(const QString &message)
{
    QMessageBox box(QMessageBox::Critical, title(), message, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("kwErrorBox"));
    box.exec();
}

void ShowLocalizationProblem(const QString &caption, const QString &text)
{
    // A message box needs a QApplication; without one the problem is not shown.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok);
    box.setObjectName(QStringLiteral("kwLocalizationProblem"));
    box.exec();
}

void InstallLocalizationProblemBox()
{
    locale::SetProblemReporter(ShowLocalizationProblem);
}

} // namespace kw
