#include "notifier/frmmain.h"

#include "gui/application.h"
#include "gui/designlook.h"
#include "gui/formtranslation.h"
#include "locale/gettext.h"
#include "notifier/profiles/profilestore.h"
#include "notifier/profiles/profilewatcher.h"
#include "notifier/profiles/titleguess.h"
#include "notifier/profilesui/profileeditor.h"
#include "notifier/profilesui/profilelist.h"
#include "notifier/settingsfile.h"
#include "notifier/update/updateclient.h"
#include "notifier/watch/browser.h"
#include "notifier/watch/streamwatcher.h"
#include "notifier/watch/watches.h"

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
    Q_INIT_RESOURCE(notifier);
}

namespace kwillwatch {

namespace {
constexpr int DesignWidth = 635;
constexpr int DesignHeight = 348;
constexpr int StatusHeight = 19;
const QEvent::Type DeferredStartEvent = QEvent::Type(QEvent::User + 1);
const QString IntervalKey = QStringLiteral("Kwill/Interval");
// The window's place and size, kept across restarts: at the designed size
// some sites switch to their phone layout.
const QString GeometryKey = QStringLiteral("Window/Geometry");

} // namespace

QIcon TfrmMain::mainIcon()
{
    QIcon icon;
    for (int size : {48, 32, 16})
        icon.addFile(QStringLiteral(":/icons/main.svg"), QSize(size, size));
    return icon;
}

TfrmMain::TfrmMain(const Config &cfg, QNetworkAccessManager *network, QWidget *parent)
    : QMainWindow(parent), config(cfg)
{
    initResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kwill"));
    setWindowIcon(mainIcon());
    setFont(kw::DesignFont());
    createControls();
    desktop = new DesktopIntegration(this, config.executablePath);
    watchOwner = new Watches(config, this);
    watcher = watchOwner->stream();
    updates = new UpdateClient(config, network, this);
    connectCollaborators();
    resize(DesignWidth, DesignHeight);
    setMinimumSize(200, 200);
    kw::CentreOnScreen(this);
    kw::RunShowingErrors([this] { FormCreate(); });
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

void TfrmMain::createControls()
{
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    setCentralWidget(client);
    client->installEventFilter(this);

    auto place = [&](QWidget *w, const char *name, QRect r, Qt::Edges anchors) {
        w->setObjectName(QString::fromLatin1(name));
        w->setGeometry(r);
        anchored.append({w, r, anchors});
    };
    const Qt::Edges all = Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge;

    pnlBrowser = new QFrame(client);
    place(pnlBrowser, "pnlBrowser", {8, 8, 505, 318}, all);
    pnlBrowser->setFrameShape(QFrame::StyledPanel);

    bbtnNavigateRoot = new QPushButton(QIcon(QStringLiteral(":/icons/goto.svg")),
                                       QStringLiteral("Go to G+"), client);
    place(bbtnNavigateRoot, "bbtnNavigateRoot", {519, 8, 108, 25}, Qt::TopEdge | Qt::RightEdge);
    bbtnNavigateRoot->setIconSize(QSize(16, 16));

    lblLastUpdates = new QLabel(QStringLiteral("Last updates:"), client);
    place(lblLastUpdates, "lblLastUpdates", {519, 39, 108, 13}, Qt::TopEdge | Qt::RightEdge);

    mmoSource = new QPlainTextEdit(client);
    place(mmoSource, "mmoSource", {519, 55, 108, 209},
          Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    mmoSource->setEnabled(false);
    mmoSource->setLineWrapMode(QPlainTextEdit::NoWrap);

    chkRefresh = new QCheckBox(QStringLiteral("Check G+:"), client);
    place(chkRefresh, "chkRefresh", {519, 270, 108, 17}, Qt::RightEdge | Qt::BottomEdge);
    // The caption stands left of the box.
    chkRefresh->setLayoutDirection(Qt::RightToLeft);
    chkRefresh->setToolTip(
        QStringLiteral("Refresh the page using the interval below when checked"));
    chkRefresh->setStatusTip(chkRefresh->toolTip());
    chkRefresh->setEnabled(false);
    chkRefresh->setChecked(false);

    lblInterval = new QLabel(QStringLiteral("Interval:"), client);
    place(lblInterval, "lblInterval", {519, 289, 108, 13}, Qt::RightEdge | Qt::BottomEdge);

    spedInterval = new QSpinBox(client);
    place(spedInterval, "spedInterval", {519, 304, 108, 22}, Qt::RightEdge | Qt::BottomEdge);
    spedInterval->setRange(1, 120);
    spedInterval->setSingleStep(15);
    spedInterval->setValue(1);
    spedInterval->setToolTip(QStringLiteral("(minutes)"));
    spedInterval->setStatusTip(spedInterval->toolTip());

    setTabOrder(pnlBrowser, bbtnNavigateRoot);
    setTabOrder(bbtnNavigateRoot, mmoSource);
    setTabOrder(mmoSource, spedInterval);
    setTabOrder(spedInterval, chkRefresh);

    stb1 = new QStatusBar(this);
    stb1->setObjectName(QStringLiteral("stb1"));
    stb1->setSizeGripEnabled(true);
    stb1->setFixedHeight(StatusHeight);
    setStatusBar(stb1);

    connect(bbtnNavigateRoot, &QPushButton::clicked, this, [this] { bbtnNavigateRootClick(); });
}

void TfrmMain::connectCollaborators()
{
    connect(spedInterval, &QSpinBox::textChanged, watcher,
            [this] { watcher->spedIntervalChange(spedInterval->cleanText()); });
    // Only the user's click changes the watcher's state; the box mirrors it.
    connect(chkRefresh, &QCheckBox::clicked, watcher, &StreamWatcher::chkRefreshClick);
    connect(watcher, &StreamWatcher::refreshAvailable, this, &TfrmMain::refreshAvailable);
    connect(watcher, &StreamWatcher::refreshStarted, this, &TfrmMain::refreshStarted);
    connect(watchOwner, &Watches::alert, this, qOverload<const Alert &>(&TfrmMain::Notify));
    connect(watchOwner, &Watches::notice, this,
            qOverload<const kwillwatch::Notice &>(&TfrmMain::Notice));
    connect(watchOwner, &Watches::logLine, mmoSource, &QPlainTextEdit::appendPlainText);

    connect(desktop, &DesktopIntegration::trayClicked, this, &TfrmMain::trycnNotifyClick);
    connect(desktop, &DesktopIntegration::trayDoubleClicked, this, &TfrmMain::trycnNotifyDblClick);
    connect(desktop, &DesktopIntegration::balloonClicked, this, &TfrmMain::trycnNotifyBalloonClick);
    connect(desktop->showItem(), &QAction::triggered, this, &TfrmMain::miShowClick);
    connect(desktop->hideItem(), &QAction::triggered, this, &TfrmMain::miHideClick);
    connect(desktop->refreshItem(), &QAction::triggered, this, &TfrmMain::miRefreshClick);
    connect(desktop->quitItem(), &QAction::triggered, this, &TfrmMain::miQuitClick);
    connect(desktop->profilesItem(), &QAction::triggered, this, &TfrmMain::openProfiles);
    // The stream's row in the profiles window follows the watch.
    connect(watchOwner, &Watches::streamChanged, this, &TfrmMain::updateStreamRow);
    connect(chkRefresh, &QCheckBox::clicked, this, &TfrmMain::updateStreamRow,
            Qt::QueuedConnection);
    connect(spedInterval, &QSpinBox::valueChanged, this, &TfrmMain::updateStreamRow);

    connect(updates, &UpdateClient::updateOffered, desktop,
            [this](const QString &text) { desktop->showBalloon(text, BalloonKind::UpdateOffer); });
    connect(updates, &UpdateClient::handedOver, this, &QWidget::close);

    auto *aplctnvnts1 = new QObject(this);
    aplctnvnts1->setObjectName(QStringLiteral("aplctnvnts1"));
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

void TfrmMain::layoutAnchored()
{
    // Fixed distances to the anchored edges of the client area as designed.
    const QSize now = centralWidget()->size();
    const int dx = now.width() - DesignWidth;
    const int dy = now.height() - (DesignHeight - StatusHeight);
    for (const Anchored &a : std::as_const(anchored)) {
        QRect r = a.design;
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
    TranslateComponent(this);
    ReadVersionInfo(config.executablePath, fviInfos);
    setWindowTitle(fviInfos.fOriginalFileName + QStringLiteral(" v") + fviInfos.fFileVersion);
    desktop->setProgramName(fviInfos.fOriginalFileName);
    updates->setProgram(fviInfos.fOriginalFileName, fviInfos.fFileVersion);
    LoadSettings();
    watcher->spedIntervalChange(spedInterval->cleanText());

    startProfiles();

    desktop->setUpTaskbar();
    updates->armRemoval();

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
    wsLastState = isMaximized() ? wsMaximized : isMinimized() ? wsMinimized : wsNormal;
    updates->CheckVersion();
    if (config.arguments == QStringList{QStringLiteral("/updated")}) {
        desktop->showBalloon(fviInfos.fOriginalFileName + u' ' +
                                 _(QStringLiteral("has been updated!")),
                             BalloonKind::Information);
    }
}

void TfrmMain::refreshAvailable()
{
    streamSeen = true;
    chkRefresh->setEnabled(true);
    const QSignalBlocker mirror(chkRefresh);
    chkRefresh->setChecked(watcher->refreshing());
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
    const int value = ini.value(IntervalKey).toString().trimmed().toInt(&ok);
    if (ok)
        spedInterval->setValue(value);
    // "left top width height"; a place on no screen any more is not taken.
    const QStringList parts = ini.value(GeometryKey).toString().split(u' ');
    QList<int> numbers;
    for (const QString &part : parts)
        numbers << part.toInt(&ok);
    if (numbers.size() != 4 || std::count(numbers.begin(), numbers.end(), 0) == 4)
        return;
    const QRect kept(numbers[0], numbers[1], qMax(numbers[2], minimumWidth()),
                     qMax(numbers[3], minimumHeight()));
    for (const QScreen *screen : QGuiApplication::screens()) {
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
    int value = spedInterval->cleanText().toInt(&ok);
    if (!ok)
        value = spedInterval->minimum();
    ini.setValue(IntervalKey, value);
    const QRect g = normalGeometry().isValid() ? normalGeometry() : geometry();
    ini.setValue(
        GeometryKey,
        QStringLiteral("%1 %2 %3 %4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height()));
    ini.sync();
    if (ini.status() != QSettings::NoError)
        throw kw::Error(QStringLiteral("Unable to write to %1").arg(path));
}

void TfrmMain::refreshStarted(const QString &timeText)
{
    stb1->showMessage(_(QStringLiteral("Latest refresh:")) + u' ' + timeText);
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
    if (!alert.address.isEmpty())
        profileAlertAddress = alert.address;
    mmoSource->appendPlainText(alert.line);
    showWindow();
    if (alert.watch.isEmpty())
        desktop->startAlert(alert.title);
    else
        desktop->startAlert(alert.title, BalloonKind::ProfileAlert, alert.heading);
    updateStreamRow();
}

void TfrmMain::showWindow()
{
    // Shown again if hidden, but neither restored nor brought to the front.
    hidePending = false;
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
    updateStreamRow();
}

void TfrmMain::RefreshAll()
{
    watchOwner->refreshAll();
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
    watchOwner->start(pnlBrowser, BrowserCachePath(GetIniFileName()), ProfilesFileName());
    profiles = watchOwner->profiles();
    profileFile = watchOwner->store();
    // Before the stream has been seen, a service that is not there gives way
    // to the start page, whose watches go on meanwhile. Once the stream has
    // been seen, a failed refresh is a passing fault and shows as one.
    watcher->browser()->setStartPageAllowed([this](const QUrl &failed) {
        return !streamSeen && failed.scheme() == QLatin1String("https") &&
               failed.authority(QUrl::FullyEncoded) == config.serviceHost;
    });
    // What the window's page offers to watch goes to the editor.
    Browser *b = watcher->browser();
    connect(b, &Browser::watchElementRequested, this,
            [this](const PickedElement &pick) { openProfileEditor(pick); });
    connect(b, &Browser::elementPicked, this,
            [this](const PickedElement &pick) { openProfileEditor(pick); });
    connect(b, &Browser::watchPageRequested, this, [this] { openProfileEditor(std::nullopt); });
    connect(b, &Browser::watchNewPageRequested, this,
            [this] { openProfileEditor(std::nullopt, true); });
}

void TfrmMain::openProfiles()
{
    if (!profilesWindow) {
        profilesWindow = new ProfileList(profileFile, profiles, this);
        connect(profilesWindow, &ProfileList::addRequested, this,
                [this] { openProfileEditor(std::nullopt); });
        connect(profilesWindow, &ProfileList::editRequested, this, &TfrmMain::editProfile);
        connect(profilesWindow, &ProfileList::openRequested, this, &TfrmMain::openAddress);
        connect(profilesWindow, &ProfileList::streamCheckRequested, watcher,
                &StreamWatcher::RefreshStream);
        updateStreamRow();
    }
    profilesWindow->show();
    profilesWindow->setWindowState(profilesWindow->windowState() & ~Qt::WindowMinimized);
    profilesWindow->raise();
    profilesWindow->activateWindow();
}

ProfileList *TfrmMain::profileList() const
{
    return profilesWindow;
}

ProfileEditor *TfrmMain::profileEditor() const
{
    return editorWindow;
}

void TfrmMain::updateStreamRow()
{
    if (!profilesWindow)
        return;
    StreamRow row;
    row.name = _(QStringLiteral("Stream (built in)"));
    row.enabled = watcher->refreshing();
    row.interval = spedInterval->value();
    QStringList values;
    if (!watcher->lastNotif().isEmpty())
        values << _(QStringLiteral("Notifications: %1")).arg(watcher->lastNotif());
    if (!watcher->lastTime().isEmpty())
        values << _(QStringLiteral("Latest post: %1")).arg(watcher->lastTime());
    row.lastValues = values.join(QStringLiteral("; "));
    row.status = StatusWord(watcher->status());
    row.lastCheck = watcher->lastCheck();
    profilesWindow->setStream(row);
}

ProfileEditor *TfrmMain::editor()
{
    if (!editorWindow) {
        editorWindow = new ProfileEditor(profileFile, profiles, this);
        editorWindow->setAttribute(Qt::WA_DeleteOnClose);
        connect(editorWindow, &ProfileEditor::openRequested, this, &TfrmMain::openAddress);
        // Picking happens in the main window's page: it comes to the front.
        connect(editorWindow, &ProfileEditor::pickRequested, this, [this] {
            bringForward();
            watcher->browser()->startPicking();
        });
        connect(editorWindow, &ProfileEditor::saved, this, [this](const QString &name) {
            if (profilesWindow)
                profilesWindow->selectProfile(name);
        });
    }
    return editorWindow;
}

void TfrmMain::openProfileEditor(const std::optional<PickedElement> &pick, bool emptyAddress)
{
    const bool fresh = !editorWindow;
    ProfileEditor *e = editor();
    if (fresh) {
        WatchProfile p;
        const QWebEnginePage *page =
            watcher->browser()->hasBrowser() ? watcher->browser()->view()->page() : nullptr;
        const QString address = page ? page->url().toString(QUrl::FullyEncoded) : QString();
        if (!emptyAddress && page && IsWebAddress(address)) {
            p.address = address;
            p.pages = {page->url()
                           .adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment)
                           .toString(QUrl::FullyEncoded)};
            // The title's number is what most mail and chat pages count in;
            // a pick is what the user chose to watch instead.
            const TitleGuess guess = GuessFromTitle(page->title());
            if (guess.reading && !pick)
                p.readings << *guess.reading;
            p.name = guess.name;
        }
        if (p.readings.isEmpty())
            p.readings << Reading{};
        e->setProfile(p);
    }
    if (pick)
        e->applyPick(*pick);
    e->show();
    e->raise();
    e->activateWindow();
}

void TfrmMain::editProfile(const WatchProfile &profile, const QString &name)
{
    ProfileEditor *e = editor();
    e->setProfile(profile, name);
    e->show();
    e->raise();
    e->activateWindow();
}

void TfrmMain::openAddress(const QString &address)
{
    if (!IsWebAddress(address))
        return;
    bringForward();
    watcher->browser()->loadUrl(address);
}

void TfrmMain::bringForward()
{
    hidePending = false;
    show();
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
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
    if (isVisible()) {
        showMinimized();
        hide();
    } else {
        hidePending = false;
        show();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        raise();
        activateWindow();
    }
}

void TfrmMain::trycnNotifyBalloonClick(BalloonKind kind)
{
    switch (kind) {
    case BalloonKind::Information:
        ClearAlert();
        hidePending = false;
        show();
        raise();
        activateWindow();
        break;
    case BalloonKind::UpdateOffer:
        updates->ConfirmUpdate();
        break;
    case BalloonKind::ProfileAlert:
        ClearAlert();
        hidePending = false;
        show();
        raise();
        activateWindow();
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
    QTimer::singleShot(500, this, [this] {
        if (std::exchange(hidePending, false))
            hide();
    });
}

void TfrmMain::miShowClick()
{
    hidePending = false;
    show();
    Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (wsLastState == wsMaximized)
        state |= Qt::WindowMaximized;
    setWindowState(state);
    raise();
    activateWindow();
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
        const auto *change = static_cast<QWindowStateChangeEvent *>(e);
        wsLastState = WindowStateAfter(change->oldState(), windowState(), wsLastState);
    }
    QMainWindow::changeEvent(e);
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    // A failed save keeps the window open: the close is only accepted after it.
    e->ignore();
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
    if (watchOwner)
        watchOwner->shutdown();
}

} // namespace kwillwatch
