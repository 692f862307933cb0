#pragma once

#include "common/error.h"

#include <QApplication>

namespace kw {

// The application object of both programs. A failure that escapes an event
// handler is shown in the framework's error box (critical icon, caption = the
// application title, the error's message, OK) and the program keeps running.
class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int &argc, char **argv);

    // The caption of the framework's own message boxes.
    static QString title();
    static void setTitle(const QString &title);

    bool notify(QObject *receiver, QEvent *event) override;

    // Shows the error box for a failure that a handler did not catch.
    static void showException(const QString &message);
};

// The box of a catalog that cannot be used (no owner, no icon, OK), shown
// while an application object exists.
void ShowLocalizationProblem(const QString &caption, const QString &text);
// Makes that box the way the translation reports catalog problems; the
// application object does it when it is created.
void InstallLocalizationProblemBox();

// Runs work; a failure it raises is shown in the error box instead of going
// further. Returns false when one was shown.
template <typename Work> bool RunShowingErrors(Work &&work)
{
    try {
        work();
        return true;
    } catch (const Error &e) {
        Application::showException(e.message());
    } catch (const std::exception &e) {
        Application::showException(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace kw
