#pragma once

#include "WindowDrag.h"
#include "manager/BrowserId.h"

#include <QMenu>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QVariant>
#include <QWidget>

class QLabel;
class QPushButton;
class QQuickWidget;

// The program's one main window: a frameless window whose title strip (label,
// icon, minimise and close buttons) is drawn by the window itself, with the QML
// interface in a scene below the strip. It also owns the tray icon with its menu
// and shows every tray message of the program. Closing it only hides it; the
// program ends through the tray menu. On a desktop without a tray, where neither
// would reach the user, closing it ends the program, a hidden start leaves it
// minimised, and its messages go to the desktop's notifications.
class QmlMainWindow : public QWidget
{
    Q_OBJECT

public:
    QmlMainWindow();
    ~QmlMainWindow() override;

    // The scene the QML interface is loaded into, 600 by 600 pixels below the
    // title strip.
    QQuickWidget* view() const;
    // Shows the window as the program starts, or leaves it hidden (minimised
    // where the desktop has no tray).
    void showAtStart(bool shown);
    // Whether the window is hidden, or minimised where the desktop has no tray:
    // put away, to be brought back by a tray click or a second start.
    bool isPutAway() const;

signals:
    void addLinks();
    void webinterfaceGlobalAccess(QVariant webinterfaceUrl);

public slots:
    void webinterfaceGlobalAccess(bool access, const QString& webinterfaceUrl, bool silentCheck);
    void webinterfaceGlobalAccess(bool access, const QString& webinterfaceUrl);
    void openLink(const QString& link);
    void onPackageAdd(const QString& packageName, bool status);
    void onLinkHovered(bool hovered);
    void browserIntegrationError(BrowserId browserId, bool isBrowserRunning);
    // The web interface was not opened, or was closed, for want of a password
    // of the user's own: says so, and the page's box goes back to off.
    void webinterfacePasswordNeeded();
    // The settings store at `path` cannot keep changes.
    void settingsCannotBeKept(const QString& path);
    // Links handed over to be added without a dialog that the engine did not take.
    void linksNotAdded(const QStringList& links);
    // Every tray message of the program goes through here.
    virtual void showSysTrayMessage(const QString& title, const QString& message,
                                    QSystemTrayIcon::MessageIcon icon);
    void showSysTrayMessage(const QString& title, const QString& message);
    void updateDigloConfig(int downSpeed, int maxThreads, int simDownloads);
    void trayIconClicked(QSystemTrayIcon::ActivationReason reason);

protected:
    // Whether the desktop shows the tray icon.
    virtual bool hasTray() const;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void exitApp();

private:
    void setupTrayIcon();
    void setupTitleBar();
    QPushButton* addTitleButton(const QString& objectName, const QString& imageName, int x);
    void setTitleHovered(bool hovered);
    void passKeyToScene(QKeyEvent* event);
    // Hides the window, or minimises it where no tray could show it again.
    void putAway();
    void showMessage(const QString& message, QSystemTrayIcon::MessageIcon icon);
    void showWithoutTray(const QString& title, const QString& message, QSystemTrayIcon::MessageIcon icon);
    void showMessageBox(const QString& title, const QString& message);

    // Declared in this order so that the menu goes before the tray icon it
    // belongs to.
    QSystemTrayIcon trayIcon;
    QMenu trayMenu;
    WindowDrag drag{this};
    QLabel* titleLabel = nullptr;
    QQuickWidget* scene = nullptr;
};
