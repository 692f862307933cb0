#include "frmmain.h"

#include "application.h"
#include "browser.h"
#include "gettext.h"
#include "taskbar.h"
#include "tempdirectory.h"
#include "trayicon.h"
#include "windowtimer.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QWindowStateChangeEvent>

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

QIcon svgIcon(const QString &name)
{
    return QIcon(QStringLiteral(":/icons/") + name + QStringLiteral(".svg"));
}
} // namespace

QIcon TfrmMain::mainIcon()
{
    QIcon icon;
    for (int size : {48, 32, 16})
        icon.addFile(QStringLiteral(":/icons/main.svg"), QSize(size, size));
    return icon;
}

TfrmMain::TfrmMain(const Config &cfg, QNetworkAccessManager *network, QWidget *parent)
    : QMainWindow(parent), idhtpClient(network), config(cfg)
{
    initResources();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Kwill"));
    setWindowIcon(mainIcon());
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    createControls();
    createComponents();
    resize(DesignWidth, DesignHeight);
    setMinimumSize(200, 200);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    try {
        FormCreate();
    } catch (const kw::Error &e) {
        kw::Application::showException(e.message());
    } catch (const std::exception &e) {
        kw::Application::showException(QString::fromLocal8Bit(e.what()));
    }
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

    bbtnNavigateRoot =
        new QPushButton(svgIcon(QStringLiteral("goto")), QStringLiteral("Go to G+"), client);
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

    connect(spedInterval, &QSpinBox::textChanged, this, [this] { spedIntervalChange(); });
    connect(bbtnNavigateRoot, &QPushButton::clicked, this, [this] { bbtnNavigateRootClick(); });
    // Checking the box in code counts as a click too.
    connect(chkRefresh, &QCheckBox::toggled, this, [this] { chkRefreshClick(); });
}

void TfrmMain::createComponents()
{
    tmrRefresh = new WindowTimer(this, QStringLiteral("tmrRefresh"), 15000);
    tmrOverlay = new WindowTimer(this, QStringLiteral("tmrOverlay"), 1000);
    tmrRemoveUpdater = new WindowTimer(this, QStringLiteral("tmrRemoveUpdater"), 1000);
    connect(tmrRemoveUpdater, &QTimer::timeout, this, &TfrmMain::tmrRemoveUpdaterTimer);
    connect(tmrRefresh, &QTimer::timeout, this, &TfrmMain::tmrRefreshTimer);
    connect(tmrOverlay, &QTimer::timeout, this, &TfrmMain::tmrOverlayTimer);

    auto *aplctnvnts1 = new QObject(this);
    aplctnvnts1->setObjectName(QStringLiteral("aplctnvnts1"));
    connect(qApp, &QGuiApplication::applicationStateChanged, aplctnvnts1,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    aplctnvnts1Activate();
            });

    imglIcons.images = {svgIcon(QStringLiteral("tray-rest")),
                        svgIcon(QStringLiteral("tray-alert"))};
    imglSystray.images = {svgIcon(QStringLiteral("show")), svgIcon(QStringLiteral("hide")),
                          svgIcon(QStringLiteral("exit")), svgIcon(QStringLiteral("refresh"))};
    imglOverlay.images = {
        svgIcon(QStringLiteral("new-green")), svgIcon(QStringLiteral("new-orange")),
        svgIcon(QStringLiteral("new-magenta")), svgIcon(QStringLiteral("new-blue"))};

    pmSystray = new QMenu(this);
    pmSystray->setObjectName(QStringLiteral("pmSystray"));
    auto item = [this](const char *name, const QString &caption, int picture) {
        auto *a = new QAction(caption, pmSystray);
        a->setObjectName(QString::fromLatin1(name));
        if (picture >= 0)
            a->setIcon(imglSystray.images.at(picture));
        pmSystray->addAction(a);
        return a;
    };
    auto separator = [this](const char *name) {
        QAction *a = pmSystray->addSeparator();
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    miRefresh = item("miRefresh", QStringLiteral("&Refresh"), 3);
    miN2 = separator("miN2");
    miShow = item("miShow", QStringLiteral("&Show Kwill"), 0);
    miHide = item("miHide", QStringLiteral("&Hide Kwill"), 1);
    miN1 = separator("miN1");
    miQuit = item("miQuit", QStringLiteral("&Exit"), 2);
    pmSystray->setDefaultAction(miHide);
    connect(pmSystray, &QMenu::aboutToShow, this, &TfrmMain::pmSystrayPopup);
    connect(miRefresh, &QAction::triggered, this, &TfrmMain::miRefreshClick);
    connect(miShow, &QAction::triggered, this, &TfrmMain::miShowClick);
    connect(miHide, &QAction::triggered, this, &TfrmMain::miHideClick);
    connect(miQuit, &QAction::triggered, this, &TfrmMain::miQuitClick);

    trycnNotify = new TrayIcon(this);
    trycnNotify->setObjectName(QStringLiteral("trycnNotify"));
    trycnNotify->setIcons(imglIcons.images);
    trycnNotify->setHint(QStringLiteral("Kwill"));
    trycnNotify->setBalloonTitle(QStringLiteral("Kwill"));
    trycnNotify->setPopupMenu(pmSystray);
    connect(trycnNotify, &TrayIcon::click, this, &TfrmMain::trycnNotifyClick);
    connect(trycnNotify, &TrayIcon::dblClick, this, &TfrmMain::trycnNotifyDblClick);
    connect(trycnNotify, &TrayIcon::balloonClick, this, &TfrmMain::trycnNotifyBalloonClick);
    trycnNotify->systemTrayIcon()->show();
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
    bAuthentificationProcess = false;
    sLastTime.clear();
    ReadVersionInfo(config.executablePath, fviInfos);
    setWindowTitle(fviInfos.fOriginalFileName + QStringLiteral(" v") + fviInfos.fFileVersion);
    trycnNotify->setHint(fviInfos.fOriginalFileName);
    trycnNotify->setBalloonTitle(fviInfos.fOriginalFileName);
    LoadSettings();
    spedIntervalChange();

    // The cache folder sits beside the settings file.
    QString cachePath = GetIniFileName();
    const QString iniName =
        QFileInfo(config.executablePath).completeBaseName() + QStringLiteral(".ini");
    const qsizetype at = cachePath.indexOf(iniName);
    if (at >= 0)
        cachePath.replace(at, iniName.size(), QStringLiteral("cache"));
    chrmGooglePlus = new Browser(pnlBrowser, cachePath);
    connect(chrmGooglePlus, &Browser::loadEnd, this, [this] { chrmGooglePlusLoadEnd(); });

    tbl3 = kw::platform::CreateTaskbarList3();

    const QString temp = kw::GetTempDirectory();
    if (!temp.isEmpty() && QFileInfo(temp + QStringLiteral("Relayne/Relayne")).isFile())
        tmrRemoveUpdater->setEnabled(true);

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
    chrmGooglePlus->loadUrl(config.StreamUrl());
    if (tbl3) {
        tbl3->ThumbBarAddButtons(this, {imglSystray.images.at(3), imglSystray.images.at(2)},
                                 {_(QStringLiteral("Refresh")), _(QStringLiteral("Exit"))});
    }
    wsLastState = isMaximized() ? wsMaximized : isMinimized() ? wsMinimized : wsNormal;
    CheckVersion();
    if (config.arguments == QStringList{QStringLiteral("/updated")}) {
        trycnNotify->setBalloonHint(fviInfos.fOriginalFileName + u' ' +
                                    _(QStringLiteral("has been updated!")));
        trycnNotify->Tag = 0;
        trycnNotify->showBalloon();
    }
}

void TfrmMain::spedIntervalChange()
{
    bool ok = false;
    int minutes = spedInterval->cleanText().toInt(&ok);
    if (!ok)
        minutes = 1;
    tmrRefresh->setEnabled(false);
    tmrRefresh->setInterval(qMax(minutes, 1) * 60000);
    tmrRefresh->setEnabled(chkRefresh->isChecked() && minutes > 0);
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
    destroying = true;
    if (tmrRefresh)
        tmrRefresh->setEnabled(false);
    delete chrmGooglePlus;
    chrmGooglePlus = nullptr;
}

} // namespace kwillwatch
