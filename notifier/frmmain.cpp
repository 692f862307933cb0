/*
 * Runs the main window and passes events between its collaborators: the watches, the tray, the
 * updater, the history windows and the profile editors report by signals, and the handlers here
 * act on another of them. The constructor builds controls and collaborators, FormCreate loads the
 * settings and starts the watches, and a posted event does the rest once the event loop runs.
 * Alerts end in Notify, which logs the line, shows the window and starts the tray's alert. Closing
 * asks the open editors first, then saves, and is accepted last.
 */
#include "notifier/frmmain.h"

#include "gui/application.h"
#include "gui/designlook.h"
#include "gui/formtranslation.h"
#include "gui/windows.h"
#include "locale/gettext.h"
#include "notifier/history/historyreader.h"
#include "notifier/history/historysource.h"
#include "notifier/history/historystore.h"
#include "notifier/history/historywindows.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profiles/titleguess.h"
#include "notifier/profilesui/profileeditor.h"
#include "notifier/profilesui/profilelist.h"
#include "notifier/settingsfile.h"
#include "notifier/update/updateclient.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/profilewatcher.h"
#include "notifier/watch/streamwatcher.h"
#include "notifier/watch/watches.h"
#include "ui_frmmain.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindowStateChangeEvent>

#include <algorithm>

// The pictures live in a static library: register them explicitly.
static void initResources()
{
    // The macro declares a function in the scope where it stands, so this helper has to stay
    // outside the namespace; inside it the program would not link.
    Q_INIT_RESOURCE(notifier);
}

namespace kwillwatch {

namespace {
// layoutAnchored measures growth against these sizes, so they must match the form. If they differ,
// the anchored widgets are off by the difference even at the designed size. The height includes
// the status bar.
constexpr int DesignWidth = 635;
constexpr int DesignHeight = 348;
constexpr int StatusHeight = 19;
constexpr int RightColumnWidth = 108;
constexpr int MaxRightColumnGrowth = 120;
const QEvent::Type DeferredStartEvent = QEvent::Type(QEvent::User + 1);
const QString IntervalKey = QStringLiteral("Kwill/Interval");
// The window's place and size, kept across restarts: at the designed size
// some sites switch to their phone layout.
const QString GeometryKey = QStringLiteral("Window/Geometry");
// Days of history kept; 0 keeps it all.
const QString HistoryDaysKey = QStringLiteral("History/Days");

} // namespace

QIcon TfrmMain::mainIcon()
{
    QIcon icon;
    for (int size : {48, 32, 16})
        icon.addFile(QStringLiteral(":/icons/main.svg"), QSize(size, size));
    return icon;
}

TfrmMain::TfrmMain(const Config &cfg, QNetworkAccessManager *network, QWidget *parent)
    : QMainWindow(parent), form(std::make_unique<Ui::TfrmMain>()), config(cfg)
{
    initResources();
    setWindowIcon(mainIcon());
    setFont(kw::DesignFont());
    // The order counts: connectCollaborators needs the controls, desktop, watchOwner, watcher and
    // updates, and FormCreate calls into them in turn.
    createControls();
    desktop = new DesktopIntegration(this, config.executablePath);
    watchOwner = new Watches(config, this);
    histories = new HistoryWindows(this);
    watcher = watchOwner->stream();
    updates = new UpdateClient(config, network, this);
    connectCollaborators();
    kw::CentreOnScreen(this);
    kw::RunShowingErrors([this] { FormCreate(); });
}

TfrmMain::~TfrmMain()
{
    // The destructor's body runs before members and child objects go, so the watches shut down
    // while the form's widgets and the other collaborators still exist.
    FormDestroy();
}

void TfrmMain::createControls()
{
    form->setupUi(this);
    // The layout is worked out from the central widget's size, so that widget's resize event
    // drives it rather than the window's own.
    centralWidget()->installEventFilter(this);
    form->stb1->setFixedHeight(StatusHeight);

    // Each control keeps its distance to the edges it is anchored to, from
    // the geometry the form designs.
    const Qt::Edges all = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;
    const Qt::Edges topRight = Qt::TopEdge | Qt::RightEdge;
    const Qt::Edges bottomRight = Qt::RightEdge | Qt::BottomEdge;
    const std::pair<QWidget *, Qt::Edges> anchors[] = {
        {form->pnlBrowser, all},
        {form->bbtnNavigateRoot, topRight},
        {form->lblLastUpdates, topRight},
        // Read-only rather than disabled: Tab reaches it, a screen reader
        // reads it, and its lines wrap in the narrow column.
        {form->mmoSource, topRight | Qt::BottomEdge},
        {form->chkRefresh, bottomRight},
        {form->lblInterval, bottomRight},
        {form->spedInterval, bottomRight}};
    // The designed geometry is copied before a resize can move the widgets. layoutAnchored starts
    // from this copy each time, so repeated resizes do not add up.
    for (const auto &[widget, edges] : anchors)
        anchored.append({widget, widget->geometry(), edges});

    connect(form->bbtnNavigateRoot, &QPushButton::clicked, this,
            [this] { bbtnNavigateRootClick(); });
}

void TfrmMain::connectCollaborators()
{
    connect(form->spedInterval, &QSpinBox::textChanged, watchOwner,
            [this] { watchOwner->setStreamInterval(form->spedInterval->cleanText()); });
    // Only the user's click changes the watcher's state; the box mirrors it.
    connect(form->chkRefresh, &QCheckBox::clicked, watchOwner, &Watches::setStreamChecking);
    connect(watcher, &StreamWatcher::refreshAvailable, this, &TfrmMain::refreshAvailable);
    connect(watcher, &StreamWatcher::refreshStarted, this, &TfrmMain::refreshStarted);
    connect(watchOwner, &Watches::alert, this, qOverload<const Alert &>(&TfrmMain::Notify));
    connect(watchOwner, &Watches::notice, this,
            qOverload<const kwillwatch::Notice &>(&TfrmMain::Notice));
    connect(watchOwner, &Watches::logLine, form->mmoSource, &QPlainTextEdit::appendPlainText);

    connect(desktop, &DesktopIntegration::trayClicked, this, &TfrmMain::trycnNotifyClick);
    connect(desktop, &DesktopIntegration::trayDoubleClicked, this, &TfrmMain::trycnNotifyDblClick);
    connect(desktop, &DesktopIntegration::balloonClicked, this, &TfrmMain::trycnNotifyBalloonClick);
    connect(desktop, &DesktopIntegration::historyRequested, this, &TfrmMain::openHistory);
    connect(desktop->showItem(), &QAction::triggered, this, &TfrmMain::miShowClick);
    connect(desktop->hideItem(), &QAction::triggered, this, &TfrmMain::miHideClick);
    connect(desktop->refreshItem(), &QAction::triggered, this, &TfrmMain::miRefreshClick);
    connect(desktop->quitItem(), &QAction::triggered, this, &TfrmMain::miQuitClick);
    connect(desktop->profilesItem(), &QAction::triggered, this, &TfrmMain::openProfiles);

    connect(updates, &UpdateClient::updateOffered, desktop,
            [this](const QString &text) { desktop->showBalloon(text, BalloonKind::UpdateOffer); });
    connect(updates, &UpdateClient::handedOver, this, &QWidget::close);

    auto *aplctnvnts1 = new QObject(this);
    aplctnvnts1->setObjectName(QStringLiteral("aplctnvnts1"));
    // The state is that of the whole program, so coming back to an editor or the profile list ends
    // the alert as well, not just a click on this window.
    connect(qApp, &QGuiApplication::applicationStateChanged, aplctnvnts1,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    aplctnvnts1Activate();
            });
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == centralWidget() && e->type() == QEvent::Resize)
        layoutAnchored();
    return QMainWindow::eventFilter(watched, e);
}

void TfrmMain::widenRightColumn()
{
    // A translation longer than the designed column (French "Dernières mises
    // à jour :") takes the room it needs from the browser's panel; English
    // keeps the designed look.
    int needed = 0;
    for (QWidget *w :
         {static_cast<QWidget *>(form->lblLastUpdates), static_cast<QWidget *>(form->lblInterval),
          static_cast<QWidget *>(form->chkRefresh), static_cast<QWidget *>(form->bbtnNavigateRoot)})
        needed = std::max(needed, w->sizeHint().width());
    // A caption that needs 130 gives 130 - 108 = 22 extra pixels; one that needs 300 is held at
    // 120, so that the browser's panel is not squeezed further. Up to 108 the result is 0 and
    // nothing moves.
    const int extra = std::clamp(needed - RightColumnWidth, 0, MaxRightColumnGrowth);
    if (extra == 0)
        return;
    // The panel gives up width at its right while the column's widgets keep their right edge and
    // grow to the left. The stored design itself changes, so the widening survives later resizes;
    // a second call that finds extra room needed would widen the column again.
    for (Anchored &a : anchored) {
        if (a.widget == form->pnlBrowser) {
            a.design.setWidth(a.design.width() - extra);
        } else {
            a.design.setLeft(a.design.left() - extra);
        }
    }
    layoutAnchored();
}

void TfrmMain::layoutAnchored()
{
    // Fixed distances to the anchored edges of the client area as designed.
    const QSize now = centralWidget()->size();
    // A central widget of 735 x 429 gives dx = 735 - 635 = 100 and dy = 429 - (348 - 19) = 100.
    // The status bar's height is taken off because the central widget does not include it. Both
    // are negative when the window is smaller than designed.
    const int dx = now.width() - DesignWidth;
    const int dy = now.height() - (DesignHeight - StatusHeight);
    for (const Anchored &a : std::as_const(anchored)) {
        QRect r = a.design;
        // A widget held at both sides stretches by dx, one held only at the right moves by dx, and
        // the vertical case below works alike. So mmoSource, held at top, right and bottom, moves
        // sideways and grows in height.
        if (a.anchors & Qt::RightEdge) {
            if (a.anchors & Qt::LeftEdge)
                r.setWidth(r.width() + dx);
            else
                r.moveLeft(r.left() + dx);
        }
        if (a.anchors & Qt::BottomEdge) {
            if (a.anchors & Qt::TopEdge)
                r.setHeight(r.height() + dy);
            else
                r.moveTop(r.top() + dy);
        }
        a.widget->setGeometry(r);
    }
}

void TfrmMain::FormCreate()
{
    // Translation has to come before widenRightColumn, which measures the captions as they will be
    // shown.
    TranslateComponent(this);
    widenRightColumn();
    // Read before LoadSettings: GetIniFileName takes the product name from here on its first call
    // and then keeps the path, so an earlier call would settle on a path made without it.
    ReadVersionInfo(config.executablePath, fviInfos);
    setWindowTitle(fviInfos.fOriginalFileName + QStringLiteral(" v") + fviInfos.fFileVersion);
    desktop->setProgramName(fviInfos.fOriginalFileName);
    updates->setProgram(fviInfos.fOriginalFileName, fviInfos.fFileVersion);
    LoadSettings();
    // A spin box reports only changes. If the stored interval equals the one already shown, or
    // none is stored, no signal reaches the watches, so the text is handed over here in any case.
    watchOwner->setStreamInterval(form->spedInterval->cleanText());

    startProfiles();

    desktop->setUpTaskbar();
    updates->armRemoval();

    // Queued rather than called, so DeferredStart runs from event() after the constructor has
    // returned and the event loop has started. Qt owns the posted event and deletes it.
    QCoreApplication::postEvent(this, new QEvent(DeferredStartEvent));
}

bool TfrmMain::event(QEvent *e)
{
    if (e->type() == DeferredStartEvent) {
        DeferredStart();
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmMain::DeferredStart()
{
    watcher->loadStream();
    desktop->addTaskbarButtons();
    // The starting value for miShowClick, which restores to maximized or normal by it; changeEvent
    // keeps it up to date from then on.
    wsLastState = isMaximized() ? wsMaximized : isMinimized() ? wsMinimized : wsNormal;
    updates->CheckVersion();
    // The whole list must equal this one switch; with a further argument beside it the balloon is
    // not shown.
    if (config.arguments == QStringList{QStringLiteral("/updated")}) {
        desktop->showBalloon(fviInfos.fOriginalFileName + u' ' +
                                 _(QStringLiteral("has been updated!")),
                             BalloonKind::Information);
    }
}

void TfrmMain::refreshAvailable()
{
    // Set for good: from now on the callback in startProfiles refuses the start page, and a
    // service that fails shows its error instead.
    streamSeen = true;
    form->chkRefresh->setEnabled(true);
    const QSignalBlocker mirror(form->chkRefresh);
    form->chkRefresh->setChecked(watcher->refreshing());
}

QString TfrmMain::GetIniFileName()
{
    if (sIniFile.isEmpty())
        sIniFile = SettingsFilePath(fviInfos.fProductName, config.executablePath);
    return sIniFile;
}

void TfrmMain::LoadSettings()
{
    const QSettings ini(GetIniFileName(), QSettings::IniFormat);
    bool ok = false;
    // A missing or unreadable entry fails the conversion and leaves the form's own value. setValue
    // holds a number outside the box's range at the nearest limit.
    const int value = ini.value(IntervalKey).toString().trimmed().toInt(&ok);
    if (ok)
        form->spedInterval->setValue(value);
    // "left top width height"; a place on no screen any more is not taken.
    const QStringList parts = ini.value(GeometryKey).toString().split(u' ');
    QList<int> numbers;
    for (const QString &part : parts)
        numbers << part.toInt(&ok);
    // A missing entry splits into one empty part and fails the count of four. A part that is not a
    // number reads as 0, and four zeros are refused too.
    if (numbers.size() != 4 || std::count(numbers.begin(), numbers.end(), 0) == 4)
        return;
    const QRect kept(numbers[0], numbers[1], qMax(numbers[2], minimumWidth()),
                     qMax(numbers[3], minimumHeight()));
    for (const QScreen *screen : QGuiApplication::screens()) {
        // Any overlap with one screen's usable area is enough, so a window partly off the edge
        // keeps its place. If no screen matches, the centred position from the constructor stays.
        if (screen->availableGeometry().intersects(kept)) {
            setGeometry(kept);
            return;
        }
    }
}

void TfrmMain::SaveSettings()
{
    const QString path = GetIniFileName();
    QSettings ini(path, QSettings::IniFormat);
    bool ok = false;
    // The box may be empty or half typed when the window closes; the minimum is stored then, so
    // that the file holds a number.
    int value = form->spedInterval->cleanText().toInt(&ok);
    if (!ok)
        value = form->spedInterval->minimum();
    ini.setValue(IntervalKey, value);
    // For a maximized window this is the size it returns to, so the file does not keep the full
    // screen as the normal size. Where Qt has no normal geometry to report, the current one is
    // used.
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    ini.setValue(
        GeometryKey,
        QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
    // Writes at once, so that status() below can tell whether it worked. The exception then passes
    // through FormClose into closeEvent and skips the accept there.
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw kw::Error(_(QStringLiteral("Unable to write to %1")).arg(path));
}

void TfrmMain::refreshStarted(const QString &timeText)
{
    form->stb1->showMessage(_(QStringLiteral("Latest refresh:")) + u' ' + timeText);
    updates->CheckVersion();
}

void TfrmMain::bbtnNavigateRootClick()
{
    watcher->RefreshStream();
}

void TfrmMain::Notify(const QString &title, const QString &line)
{
    Alert alert;
    alert.title = title;
    alert.line = line;
    Notify(alert);
}

void TfrmMain::Notify(const Alert &alert)
{
    // Kept here because a click on the balloon reports only its kind; trycnNotifyBalloonClick
    // loads this page for a profile's alert.
    if (!alert.address.isEmpty())
        profileAlertAddress = alert.address;
    form->mmoSource->appendPlainText(alert.line);
    showWindow();
    // The watch's history is one action away where notifications have them.
    if (alert.watch.isEmpty())
        desktop->startAlert(alert.title, BalloonKind::Information, {}, StreamWatchId());
    else
        desktop->startAlert(alert.title, BalloonKind::ProfileAlert, alert.heading,
                            watchOwner->idOf(alert.watch));
}

void TfrmMain::showWindow()
{
    // Shown again if hidden, but neither restored nor brought to the front.
    hidePending = false;
    // Qt counts a minimized window as visible, so only a hidden one passes. The attribute is on
    // for this one show; left on, later shows would not take the focus either.
    if (!isVisible()) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        show();
        setAttribute(Qt::WA_ShowWithoutActivating, false);
    }
}

void TfrmMain::Notice(const QString &text)
{
    desktop->showBalloon(text, BalloonKind::Information);
}

void TfrmMain::Notice(const kwillwatch::Notice &notice)
{
    Notice(notice.text);
}

void TfrmMain::RefreshAll()
{
    watchOwner->refreshAll();
}

ProfileStore *TfrmMain::profileStore() const
{
    return watchOwner->store();
}

ProfileWatcher *TfrmMain::profileWatcher() const
{
    return watchOwner->profiles();
}

Browser *TfrmMain::browser() const
{
    return watcher ? watcher->browser() : nullptr;
}

QString TfrmMain::ProfilesFileName()
{
    return QFileInfo(GetIniFileName()).path() + QStringLiteral("/profiles.json");
}

void TfrmMain::startProfiles()
{
    bool ok = false;
    const int days = QSettings(GetIniFileName(), QSettings::IniFormat)
                         .value(HistoryDaysKey)
                         .toString()
                         .trimmed()
                         .toInt(&ok);
    // 0 passes and keeps everything; a missing, unreadable or negative entry is skipped, and the
    // watches keep the value they have.
    if (ok && days >= 0)
        watchOwner->setHistoryDays(days);
    watchOwner->start(form->pnlBrowser, BrowserCachePath(GetIniFileName()), ProfilesFileName());
    // The History windows read the file the watches write, on a connection
    // of their own.
    if (watchOwner->history())
        histories->setSource(ReaderSource(watchOwner->history()->path()));
    // Before the stream has been seen, a service that is not there gives way
    // to the start page, whose watches go on meanwhile. Once the stream has
    // been seen, a failed refresh is a passing fault and shows as one.
    watcher->browser()->setStartPageAllowed([this](const QUrl &failed) {
        // Evaluated at each failure, so it sees the current streamSeen. The authority includes a
        // port if the address has one: "host:8443" does not match "host".
        return !streamSeen && failed.scheme() == QLatin1String("https") &&
               failed.authority(QUrl::FullyEncoded) == config.serviceHost;
    });
    // What the window's page offers to watch goes to the editor.
    Browser *b = watcher->browser();
    connect(b, &Browser::watchElementRequested, this,
            [this](const PickedElement &pick) { openProfileEditor(pick); });
    connect(b, &Browser::elementPicked, this,
            [this](const PickedElement &pick) { openProfileEditor(pick); });
    connect(b, &Browser::pickingEnded, this, [this] {
        // Let go once the pick has reached it.
        QTimer::singleShot(0, this, [this] { picking.clear(); });
    });
    connect(b, &Browser::watchPageRequested, this, [this] { openProfileEditor(std::nullopt); });
    connect(b, &Browser::watchNewPageRequested, this,
            [this] { openProfileEditor(std::nullopt, true); });
}

void TfrmMain::openProfiles()
{
    // Built on first use and connected once; later calls bring the same list forward, so its
    // signals do not arrive twice.
    if (!profilesWindow) {
        profilesWindow = new ProfileList(watchOwner->store(), watchOwner, this);
        connect(profilesWindow, &ProfileList::addRequested, this, &TfrmMain::addProfile);
        connect(profilesWindow, &ProfileList::editRequested, this, &TfrmMain::editProfile);
        connect(profilesWindow, &ProfileList::openRequested, this, &TfrmMain::openAddress);
        connect(profilesWindow, &ProfileList::historyDropped, watchOwner, &Watches::forgetHistory);
        connect(profilesWindow, &ProfileList::historyRequested, this, &TfrmMain::openHistory);
    }
    kw::BringForward(profilesWindow);
}

ProfileList *TfrmMain::profileList() const
{
    return profilesWindow;
}

void TfrmMain::openHistory(const QString &watchId)
{
    histories->open(watchId);
}

ProfileEditor *TfrmMain::profileEditor() const
{
    // Walks from the newest editor to the oldest and skips entries whose editor has been deleted,
    // which read as null.
    for (auto it = editorWindows.crbegin(); it != editorWindows.crend(); ++it)
        if (*it)
            return *it;
    return nullptr;
}

QList<ProfileEditor *> TfrmMain::profileEditors() const
{
    QList<ProfileEditor *> open;
    for (const QPointer<ProfileEditor> &e : editorWindows)
        if (e)
            open << e;
    return open;
}

ProfileEditor *TfrmMain::newEditor()
{
    // Editors delete themselves when closed, which leaves null pointers in the list. They are
    // cleared out only here, so other readers of the list have to test each entry.
    editorWindows.removeIf([](const QPointer<ProfileEditor> &e) { return e.isNull(); });
    auto *e = new ProfileEditor(watchOwner->store(), watchOwner->profiles(), this);
    e->setAttribute(Qt::WA_DeleteOnClose);
    editorWindows << e;
    connect(e, &ProfileEditor::openRequested, this, &TfrmMain::openAddress);
    // Picking happens in the main window's page: it comes to the front.
    connect(e, &ProfileEditor::pickRequested, this, [this, e] {
        // Remembered so that the pick returns to the editor that asked for it, even if a newer one
        // is open; see openProfileEditor.
        picking = e;
        bringForward();
        watcher->browser()->startPicking();
    });
    connect(e, &ProfileEditor::saved, this, [this](const QString &name) {
        if (profilesWindow)
            profilesWindow->selectProfile(name);
    });
    return e;
}

void TfrmMain::fillFromPage(ProfileEditor *e, bool emptyAddress, bool picked)
{
    WatchProfile p;
    const QWebEnginePage *page =
        watcher->browser()->hasBrowser() ? watcher->browser()->view()->page() : nullptr;
    const QString address = page ? page->url().toString(QUrl::FullyEncoded) : QString();
    if (!emptyAddress && page && IsWebAddress(address)) {
        p.address = address;
        // Query and fragment are dropped here while the address above keeps them: a page ending in
        // "/inbox?id=5#top" is listed as "/inbox".
        p.pages = {page->url()
                       .adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)
                       .toString(QUrl::FullyEncoded)};
        // The title's number is what most mail and chat pages count in;
        // a pick is what the user chose to watch instead.
        const TitleGuess guess = GuessFromTitle(page->title());
        if (guess.reading && !picked)
            p.readings << *guess.reading;
        p.name = guess.name;
    }
    // The editor gets at least one reading, a blank one if the title gave none or an element was
    // picked; applyPick follows in the latter case.
    if (p.readings.isEmpty())
        p.readings << Reading{};
    e->setProfile(p);
}

void TfrmMain::openProfileEditor(const std::optional<PickedElement> &pick, bool emptyAddress)
{
    // A pick goes to the editor that started it while that one is open. Otherwise the newest open
    // editor is taken, and a new one is made if there is none. Only a new editor is filled from
    // the page, so what the user typed in an open one is not replaced by it, and emptyAddress has
    // no effect there.
    ProfileEditor *e = pick && picking ? picking.data() : profileEditor();
    if (!e) {
        e = newEditor();
        fillFromPage(e, emptyAddress, pick.has_value());
    }
    if (pick)
        e->applyPick(*pick);
    kw::BringForward(e);
}

void TfrmMain::addProfile()
{
    // Unlike openProfileEditor this makes a new editor each time, so several new profiles can be
    // open side by side.
    ProfileEditor *e = newEditor();
    fillFromPage(e, false, false);
    kw::BringForward(e);
}

void TfrmMain::editProfile(const WatchProfile &profile, const QString &name)
{
    // One editor for each stored name: a second one for the same profile could save over the first
    // one's changes.
    for (ProfileEditor *open : profileEditors()) {
        if (open->replaces() == name) {
            kw::BringForward(open);
            return;
        }
    }
    ProfileEditor *e = newEditor();
    e->setProfile(profile, name);
    kw::BringForward(e);
}

void TfrmMain::openAddress(const QString &address)
{
    // Checked first, so that a refused address neither brings the window up nor disturbs the page
    // on show.
    if (!IsWebAddress(address))
        return;
    bringForward();
    watcher->browser()->loadUrl(address);
}

void TfrmMain::bringForward()
{
    showRestored(windowState());
}

void TfrmMain::showRestored(Qt::WindowStates state)
{
    // The tray's Hide that is still to come would undo this.
    hidePending = false;
    kw::BringForward(this, state);
}

void TfrmMain::ClearAlert()
{
    desktop->clearAlert();
}

void TfrmMain::trycnNotifyClick()
{
    ClearAlert();
}

void TfrmMain::aplctnvnts1Activate()
{
    ClearAlert();
}

void TfrmMain::trycnNotifyDblClick()
{
    desktop->stopAnimation();
    // A minimized window counts as visible and is hidden too, so the double click switches between
    // hidden and shown, not between minimized and restored.
    if (isVisible()) {
        showMinimized();
        hide();
    } else {
        bringForward();
    }
}

void TfrmMain::trycnNotifyBalloonClick(BalloonKind kind)
{
    switch (kind) {
    case BalloonKind::Information:
        ClearAlert();
        bringForward();
        break;
    case BalloonKind::UpdateOffer:
        // The alert and the window are left as they are; the updater takes over from here.
        updates->ConfirmUpdate();
        break;
    case BalloonKind::ProfileAlert:
        ClearAlert();
        bringForward();
        // The page the alert is about, in the window.
        if (!profileAlertAddress.isEmpty())
            watcher->browser()->loadUrl(profileAlertAddress);
        break;
    }
}

void TfrmMain::miHideClick()
{
    // Minimize with the desktop's animation, then leave the taskbar. Some
    // desktops (Wayland) never report the minimized state: the hide goes on
    // unless the window was shown again meanwhile.
    hidePending = true;
    showMinimized();
    // showWindow and showRestored reset the flag, so a window shown again within the 500 ms stays.
    // The exchange reads and clears it in one step: after two quick Hides the first timer hides
    // and the second finds false.
    QTimer::singleShot(500, this, [this] {
        if (std::exchange(hidePending, false))
            hide();
    });
}

void TfrmMain::miShowClick()
{
    // Both bits are cleared first, since the window may still be minimized, and maximized is put
    // back only if it was the last state. Other bits, such as full screen, pass through.
    Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (wsLastState == wsMaximized)
        state |= Qt::WindowMaximized;
    showRestored(state);
}

void TfrmMain::miRefreshClick()
{
    watcher->ReloadBrowser();
}

void TfrmMain::miQuitClick()
{
    close();
}

void TfrmMain::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::WindowStateChange) {
        // The event carries only the old state; windowState() already gives the new one.
        // WindowStateAfter gets both together with the value kept so far.
        const auto *change = static_cast<QWindowStateChangeEvent *>(e);
        wsLastState = WindowStateAfter(change->oldState(), windowState(), wsLastState);
    }
    QMainWindow::changeEvent(e);
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    // A failed save keeps the window open: the close is only accepted after it.
    e->ignore();
    // Closing the window ends the program: an editor with changes asks
    // first, and Cancel there keeps both open.
    for (ProfileEditor *editor : profileEditors()) {
        // The loop walks a copy of the list, so closing an editor does not disturb it. close()
        // returns false when the editor refuses; those closed before it stay closed, and nothing
        // has been saved yet.
        if (editor->isVisible() && !editor->close()) {
            kw::BringForward(editor);
            return;
        }
    }
    FormClose();
    e->accept();
    emit closed();
}

void TfrmMain::FormClose()
{
    SaveSettings();
}

void TfrmMain::FormDestroy()
{
    // Called from the destructor only, so a close that is refused or fails to save leaves the
    // watches running.
    if (watchOwner)
        watchOwner->shutdown();
}

} // namespace kwillwatch
