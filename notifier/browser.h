#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

#include <functional>

class QWebEngineProfile;
class QWidget;

namespace kwillwatch {

// The embedded browser: one view filling its parent panel, in a persistent
// profile whose storage and cache live in the given folder, so the login
// survives a restart.
class Browser : public QObject
{
    Q_OBJECT
public:
    Browser(QWidget *parent, const QString &cachePath);
    ~Browser() override;

    // The view exists (it does once constructed, unless the engine failed).
    bool hasBrowser() const;
    // Starts a navigation of the main frame and returns at once.
    void loadUrl(const QString &url);
    // The main frame's address as the server sent it (fully encoded).
    QString url() const;
    // The page's serialized source; delivered later, on the GUI thread.
    void getSource(std::function<void(const QString &)> callback);
    void setFocus();
    void reload();

    QWebEngineView *view() const { return webView; }
    QWebEngineProfile *profile() const { return webProfile; }

signals:
    // A load of the main frame has ended, successfully or not.
    void loadEnd(bool ok);
    // The page's renderer process has ended; abnormally: crashed, killed, out of memory.
    void rendererEnded(bool abnormally);

private:
    QWebEngineProfile *webProfile = nullptr;
    QPointer<QWebEngineView> webView;
};

} // namespace kwillwatch
