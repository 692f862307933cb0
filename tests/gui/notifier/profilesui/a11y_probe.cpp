// The windows "Watch profiles" and "Watch profile" with every control in
// view, for the screen-reader walk (a11y_walk.py): prints "ready" once both
// are shown and stays until it is ended. A line "go" on its input empties
// the editor's name (a fault to announce) and presses "Check now" on the
// stream's row (an answer to announce: the stream, never started here,
// cannot be read).
#include "locale/gettext.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profilesui/profileeditor.h"
#include "notifier/profilesui/profilelist.h"
#include "notifier/profilesui/watchlistmodel.h"
#include "notifier/watch/watches.h"

#include <QApplication>
#include <QDateTime>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstdio>
#include <unistd.h>

using namespace kwillwatch;

int main(int argc, char *argv[])
{
    InitTranslation();
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ProfileStore store(dir.filePath(QStringLiteral("profiles.json")));
    WatchProfile inbox;
    inbox.name = QStringLiteral("Inbox");
    inbox.address = QStringLiteral("https://mail.example/inbox");
    Reading unread;
    unread.label = QStringLiteral("Unread");
    unread.expression = QStringLiteral("\\((\\d+)\\)");
    inbox.readings = {unread};
    QString error;
    if (!store.save({inbox}, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    Watches watches{Config{}};
    ProfileList list(&store, &watches);
    list.show();

    ProfileEditor editor(&store, nullptr);
    PickedElement pick;
    pick.pageUrl = inbox.address;
    pick.pageTitle = QStringLiteral("(3) Inbox");
    pick.element = {QStringLiteral("#unread"), 1, QStringLiteral("3")};
    pick.firstOfKind = {QStringLiteral("tr.unread td"), 3, QStringLiteral("Hello")};
    editor.setProfile(inbox, inbox.name);
    editor.applyPick(pick);
    for (QGroupBox *box : editor.findChildren<QGroupBox *>())
        if (box->isCheckable())
            box->setChecked(true);
    editor.show();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[64] = {};
        if (::read(STDIN_FILENO, line, sizeof line - 1) <= 0) {
            input.setEnabled(false);
            return;
        }
        editor.findChild<QLineEdit *>(QStringLiteral("edtName"))->setText(QString());
        list.table()->setCurrentIndex(list.model()->index(0, 0));
        list.findChild<QPushButton *>(QStringLiteral("btnCheck"))->click();
    });
    QTimer::singleShot(500, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
