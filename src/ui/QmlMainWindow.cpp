#include "QmlMainWindow.h"

#include "ImageButtonStyle.h"
#include "app/LogStream.h"
#include "app/ProgramExit.h"
#include "engine/PyLoad.h"
#include "platform/platform.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QUrl>

namespace {

constexpr int titleHeight = 30;
constexpr int sceneSize = 600;
constexpr int trayMessageMilliseconds = 10000;

const char* const plainTitleStyle = "border: none; font-size: 12px; font-weight: bold; font-family: Arial;";
const char* const hoveredTitleStyle =
    "background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 #ffffff, stop: 1 #e5e5e5); "
    "border: none; font-size: 12px; font-weight: bold; font-family: Arial;";

QString programName()
{
    return QStringLiteral("Vesperfly");
}

QString browserName(BrowserId browserId)
{
    switch (browserId) {
    case BrowserId::Firefox:
        return QStringLiteral("Mozilla Firefox");
    case BrowserId::Chrome:
        return QStringLiteral("Google Chrome");
    case BrowserId::InternetExplorer:
        return QStringLiteral("Internet Explorer");
    }
    return QString();
}

bool inTitleStrip(const QMouseEvent* event)
{
    return event->position().y() < titleHeight;
}

} // namespace

QmlMainWindow::QmlMainWindow()
{
    setupTrayIcon();
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(programName());

    scene = new QQuickWidget(this);
    scene->setResizeMode(QQuickWidget::SizeRootObjectToView);
    scene->setGeometry(0, titleHeight, sceneSize, sceneSize);
    // The scene is a child widget, so its keys and pointer moves do not pass the
    // window's own handlers first: the window watches them on the way.
    scene->installEventFilter(this);
    setFocusProxy(scene);

    setupTitleBar();
}

QmlMainWindow::~QmlMainWindow() = default;

QQuickWidget* QmlMainWindow::view() const
{
    return scene;
}

void QmlMainWindow::showAtStart(bool shown)
{
    if (shown)
        showNormal();
    else
        putAway();
}

// Without a tray a hidden window could never be opened again: it waits on the
// taskbar instead.
void QmlMainWindow::putAway()
{
    if (hasTray())
        hide();
    else
        showMinimized();
}

bool QmlMainWindow::isPutAway() const
{
    return !isVisible() || (isMinimized() && !hasTray());
}

bool QmlMainWindow::hasTray() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

// Without a tray there is no Exit, and a hidden window could not be reached
// again: closing the window ends the program as Exit does.
void QmlMainWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (!hasTray())
        exitApp();
}

void QmlMainWindow::setupTrayIcon()
{
    trayIcon.setIcon(QIcon(QStringLiteral(":/VesperflyIcon")));
    connect(&trayIcon, &QSystemTrayIcon::activated, this, &QmlMainWindow::trayIconClicked);
    trayIcon.setToolTip(programName());
    trayIcon.setVisible(true);

    connect(trayMenu.addAction(tr("Add links")), &QAction::triggered, this, &QmlMainWindow::addLinks);
    connect(trayMenu.addAction(tr("Exit")), &QAction::triggered, this, &QmlMainWindow::exitApp);
    trayIcon.setContextMenu(&trayMenu);
}

void QmlMainWindow::setupTitleBar()
{
    setMouseTracking(true);
    // Without this a plain widget leaves its style sheet's background unpainted.
    setAttribute(Qt::WA_StyledBackground);

    titleLabel = new QLabel(this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setFixedSize(sceneSize - 2, titleHeight);
    titleLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel->setText(programName());
    titleLabel->setIndent(30);
    // Pointer moves without a pressed button pass a widget on to the window only
    // when the widget tracks them itself.
    titleLabel->setMouseTracking(true);
    titleLabel->move(1, 1);
    titleLabel->lower();

    setStyleSheet(QStringLiteral(
        "QmlMainWindow{border:1px solid rgb(107,107,107); background-color: #f6f6f6; color: #6c6c6c;}"));
    titleLabel->setStyleSheet(QLatin1String(plainTitleStyle));

    auto* titleIcon = new QLabel(titleLabel);
    titleIcon->setObjectName(QStringLiteral("titleIcon"));
    titleIcon->setPixmap(QIcon(QStringLiteral(":/VesperflyIcon")).pixmap(25, 25));
    titleIcon->setMouseTracking(true);
    titleIcon->move(1, 0);

    // The buttons are placed from the width a new window has before its size is
    // fixed, and never moved again.
    const int constructionWidth = width();
    QPushButton* closeButton = addTitleButton(QStringLiteral("closeButton"), QStringLiteral("window_close"),
                                              constructionWidth - 70);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    QPushButton* minimizeButton = addTitleButton(QStringLiteral("minimizeButton"),
                                                 QStringLiteral("window_minimize"), constructionWidth - 90);
    connect(minimizeButton, &QPushButton::clicked, this, &QWidget::showMinimized);
}

QPushButton* QmlMainWindow::addTitleButton(const QString& objectName, const QString& imageName, int x)
{
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    button->setStyleSheet(imageButtonStyle(imageName, false));
    // As large as its 16 by 17 images, so that the two buttons do not overlap.
    button->setFixedSize(16, 17);
    button->move(x, 6);
    button->raise();
    return button;
}

void QmlMainWindow::setTitleHovered(bool hovered)
{
    const QString style = QLatin1String(hovered ? hoveredTitleStyle : plainTitleStyle);
    if (titleLabel->styleSheet() != style)
        titleLabel->setStyleSheet(style);
}

void QmlMainWindow::mousePressEvent(QMouseEvent* event)
{
    if (inTitleStrip(event))
        drag.press(event);
    QWidget::mousePressEvent(event);
}

void QmlMainWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (drag.move(event))
        return;
    if (inTitleStrip(event)) {
        setTitleHovered(true);
    } else {
        setTitleHovered(false);
        QWidget::mouseMoveEvent(event);
    }
}

void QmlMainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (!drag.release(event))
        QWidget::mouseReleaseEvent(event);
}

void QmlMainWindow::leaveEvent(QEvent* event)
{
    setTitleHovered(false);
    QWidget::leaveEvent(event);
}

bool QmlMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == scene) {
        if (event->type() == QEvent::MouseMove) {
            setTitleHovered(false);
        } else if (event->type() == QEvent::KeyPress
                   && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            passKeyToScene(static_cast<QKeyEvent*>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Keys arrive here when a title button has the focus (it keeps it after a
// click), or when the scene had them and left them unused.
void QmlMainWindow::keyPressEvent(QKeyEvent* event)
{
    if (scene->hasFocus()) {
        QWidget::keyPressEvent(event);
        return;
    }
    passKeyToScene(event);
}

// Every key reaches the scene once, and Escape then puts the window away. The scene
// takes the key before the window hides, since a hidden scene has lost its
// keyboard focus; Escape then goes no further. The key goes to the scene's own
// window: sent to the scene widget, it would pass this window's watch on the
// scene again, and a key the scene leaves unused would climb back up to here.
void QmlMainWindow::passKeyToScene(QKeyEvent* event)
{
    QCoreApplication::sendEvent(scene->quickWindow(), event);
    if (event->key() == Qt::Key_Escape) {
        putAway();
        event->accept();
    }
}

void QmlMainWindow::trayIconClicked(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (!isPutAway()) {
        hide();
        return;
    }
    showNormal();
    activateWindow();
}

void QmlMainWindow::openLink(const QString& link)
{
    if (link.isEmpty()) {
        qWarning("empty link to open");
        return;
    }
    // Only web addresses leave the program: a link from a search result or a
    // web service must not open local files or start other programs.
    const QUrl url(link);
    const bool isWebAddress =
        url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
    if (!isWebAddress || !QDesktopServices::openUrl(url))
        qWarning("could not open link");
}

void QmlMainWindow::onLinkHovered(bool hovered)
{
    setCursor(hovered ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void QmlMainWindow::updateDigloConfig(int downSpeed, int maxThreads, int simDownloads)
{
    // The settings page sends nothing back while initComplete is false.
    QQmlContext* context = scene->rootContext();
    context->setContextProperty(QStringLiteral("initComplete"), false);
    context->setContextProperty(QStringLiteral("initConfigBandwidthLimit"), downSpeed);
    context->setContextProperty(QStringLiteral("initConfigMaxThreadsPerFile"), maxThreads);
    context->setContextProperty(QStringLiteral("initConfigMaxSimDownloads"), simDownloads);
    context->setContextProperty(QStringLiteral("initComplete"), true);
}

void QmlMainWindow::webinterfaceGlobalAccess(bool access, const QString& webinterfaceUrl, bool silentCheck)
{
    if (!access) {
        showMessage(tr("There is no global access to your webinterface.\nCheck our FAQ for solution."),
                    QSystemTrayIcon::Warning);
        emit webinterfaceGlobalAccess(QVariant(QString()));
        return;
    }
    if (webinterfaceUrl.isEmpty()) {
        emit webinterfaceGlobalAccess(QVariant(QString()));
        qWarning("webinterface url is empty");
        return;
    }
    const QString address =
        QStringLiteral("http://%1:%2").arg(webinterfaceUrl, QString::number(PyLoad::port()));
    LogStream(QtWarningMsg) << address;
    if (!silentCheck) {
        QGuiApplication::clipboard()->setText(address);
        showMessage(tr("Link to web interface is in your clipboard."), QSystemTrayIcon::Warning);
    }
    emit webinterfaceGlobalAccess(QVariant(address));
}

void QmlMainWindow::webinterfaceGlobalAccess(bool access, const QString& webinterfaceUrl)
{
    webinterfaceGlobalAccess(access, webinterfaceUrl, false);
}

void QmlMainWindow::onPackageAdd(const QString& packageName, bool status)
{
    if (status) {
        showMessage(packageName.isEmpty() ? tr("Package added successfully.")
                                          : tr("Package \"%1\" added successfully.").arg(packageName),
                    QSystemTrayIcon::Information);
    } else {
        showMessage(packageName.isEmpty() ? tr("Add package failed!")
                                          : tr("Add package \"%1\" failed!").arg(packageName),
                    QSystemTrayIcon::Warning);
    }
}

void QmlMainWindow::browserIntegrationError(BrowserId browserId, bool isBrowserRunning)
{
    const QString problem =
        QStringLiteral("There was a problem with %1 browser plugin.").arg(browserName(browserId));
    const QString advice = isBrowserRunning
                               ? QStringLiteral(" Your browser is running turn it off and try again.")
                               : QStringLiteral(" Please try again or check our FAQ");
    showMessage(problem + advice, QSystemTrayIcon::Critical);
}

void QmlMainWindow::webinterfacePasswordNeeded()
{
    showMessage(tr("The web interface is closed to the network: it needs a password of your own.\n"
                   "Tick \"Web interface accessible globally\" and type one."),
                QSystemTrayIcon::Warning);
    emit webinterfaceGlobalAccess(QVariant(QString()));
}

void QmlMainWindow::settingsCannotBeKept(const QString& path)
{
    showMessage(tr("Your settings cannot be kept: %1 cannot be read or written.\n"
                   "Changes last only until Vesperfly ends.")
                    .arg(path),
                QSystemTrayIcon::Warning);
}

void QmlMainWindow::linksNotAdded(const QStringList& links)
{
    showMessage(
        tr("Not added: the download engine did not take these links.\n%1").arg(links.join(QLatin1Char('\n'))),
        QSystemTrayIcon::Warning);
}

void QmlMainWindow::showMessage(const QString& message, QSystemTrayIcon::MessageIcon icon)
{
    showSysTrayMessage(programName(), message, icon);
}

void QmlMainWindow::showSysTrayMessage(const QString& title, const QString& message,
                                       QSystemTrayIcon::MessageIcon icon)
{
    if (hasTray())
        trayIcon.showMessage(title, message, icon, trayMessageMilliseconds);
    else
        showWithoutTray(title, message, icon);
}

// A tray message would reach nobody: it goes to the desktop's notifications and
// to the log, and a critical one that no notification service takes comes up in
// a message box.
void QmlMainWindow::showWithoutTray(const QString& title, const QString& message,
                                    QSystemTrayIcon::MessageIcon icon)
{
    const bool critical = icon == QSystemTrayIcon::Critical;
    LogStream(critical ? QtCriticalMsg : QtWarningMsg) << "message to the user:" << title << message;
    platform::showNotification(title, message, critical, trayMessageMilliseconds, this,
                               [this, title, message, critical](bool shown) {
                                   if (!shown && critical)
                                       showMessageBox(title, message);
                               });
}

// Without a parent, so that it opens in the middle of the screen also while the
// window is hidden or minimised; it goes with the window at the latest.
void QmlMainWindow::showMessageBox(const QString& title, const QString& message)
{
    auto* box = new QMessageBox(QMessageBox::Critical, title, message);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(this, &QObject::destroyed, box, [box] { delete box; });
    box->show();
}

void QmlMainWindow::showSysTrayMessage(const QString& title, const QString& message)
{
    showSysTrayMessage(title, message, QSystemTrayIcon::Information);
}

void QmlMainWindow::exitApp()
{
    ProgramExit::request(0);
}
