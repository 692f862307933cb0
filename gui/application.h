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

} // namespace kw
