#pragma once

#include "gui/application.h"
#include "locale/gettext.h"
#include "notifier/config.h"
#include "notifier/startup.h"
#include "tests/support/simulator.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

// A test main that starts as the program does: translation set up first, the
// browser engine prepared, the program's own application object (its error
// box included).
#define KW_BROWSER_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        InitTranslation();                                                                         \
        kwillwatch::PrepareBrowserEngine();                                                        \
        kw::Application app(argc, argv);                                                           \
        kw::Application::setTitle(QStringLiteral("Kwillwatch"));                                   \
        QApplication::setQuitOnLastWindowClosed(false);                                            \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }

// Closes a profile editor, letting its changes go without the question.
template <typename Editor> void closeDiscarding(Editor *editor)
{
    editor->setAskToSave([](const QString &) { return QMessageBox::Discard; });
    editor->close();
}

// The built notifier watching the simulator's stream; its update server is
// a port where nothing answers, so no offer comes between the alerts.
inline kwillwatch::Config StreamConfig(const SimulatorProcess &sim)
{
    kwillwatch::Config c;
    c.serviceHost = c.accountsHost = sim.serviceHost();
    c.linkedAccountsHost = QStringLiteral("accounts.youtube.com");
    c.updateServerHost = QStringLiteral("127.0.0.1:9");
    c.executablePath = builtProgram(QStringLiteral("Kwillwatch"));
    return c;
}

// Answers the next modal dialog the way a person would: remembers its caption
// and text, then presses the button with the given text (the first one when empty).
struct DialogAnswer
{
    QString caption;
    QString text;
    bool seen = false;
    bool pressed = false; // false: the button was missing and the dialog was refused
};

// Ends a modal dialog when it goes out of scope unless it was answered: a
// check that fails inside a dialog's callback must not leave it waiting.
class DialogCloser
{
public:
    explicit DialogCloser(QDialog *dialog) : dialog(dialog) {}
    ~DialogCloser()
    {
        if (dialog && dialog->isVisible())
            dialog->reject();
    }
    DialogCloser(const DialogCloser &) = delete;
    DialogCloser &operator=(const DialogCloser &) = delete;

private:
    QPointer<QDialog> dialog;
};

inline void answerNextDialog(DialogAnswer *answer, const QString &button = {})
{
    auto *poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer, button] {
        QWidget *dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        answer->seen = true;
        answer->caption = dialog->windowTitle();
        answer->text = dialog->property("text").toString();
        const auto buttons = dialog->findChildren<QPushButton *>();
        for (QPushButton *b : buttons) {
            if (button.isEmpty() || b->text() == button) {
                answer->pressed = true;
                b->click();
                break;
            }
        }
        if (!answer->pressed) // never leave the test waiting on it
            if (auto *d = qobject_cast<QDialog *>(dialog))
                d->reject();
        poll->deleteLater();
    });
    poll->start();
    QTimer::singleShot(30000, poll, &QObject::deleteLater); // nobody asked: give up
}
