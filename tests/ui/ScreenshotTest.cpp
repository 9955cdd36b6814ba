#include "TestEnvironment.h"
#include "ui/CaptchaDialog.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/IconImageProvider.h"
#include "ui/QmlMainWindow.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

// Writes pictures of the windows to <build>/screenshots, so that their look can
// be reviewed, and checks that the parts they are made of were drawn.
class ScreenshotTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mainWindow();
    void captchaDialog();
    void changePasswordDialog();

private:
    QString save(const QImage& image, const QString& name) const;

    QDir folder;
};

namespace {

QColor colourAt(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// A captcha like the engine's: a word on a noisy background, 200 by 70 pixels.
QByteArray captchaPng()
{
    QImage image(200, 70, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#e9eef1")));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#9fb3bf")), 2));
    for (int i = 0; i < 9; ++i)
        painter.drawLine(i * 25, 0, i * 25 + 40, 70);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(38);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#2c3e50")));
    painter.drawText(QRect(0, 0, 200, 70), Qt::AlignCenter, QStringLiteral("xk4Tz"));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

void ScreenshotTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    folder = QDir(TestEnvironment::buildDir() + QStringLiteral("/screenshots"));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
}

QString ScreenshotTest::save(const QImage& image, const QString& name) const
{
    const QString path = folder.filePath(name);
    return image.save(path) ? path : QString();
}

void ScreenshotTest::mainWindow()
{
    QmlMainWindow window;
    window.setFixedSize(600, 630);
    QQmlContext* context = window.view()->rootContext();
    context->setContextProperty(QStringLiteral("initComplete"), true);
    context->setContextProperty(QStringLiteral("initConfigBandwidthLimit"), QVariant(0));
    context->setContextProperty(QStringLiteral("initConfigMaxThreadsPerFile"), QVariant(2));
    context->setContextProperty(QStringLiteral("initConfigMaxSimDownloads"), QVariant(1));
    window.view()->engine()->addImageProvider(QStringLiteral("iconprovider"), new IconImageProvider);
    window.view()->setSource(QUrl(QStringLiteral("qrc:/placeholder.qml")));
    QVERIFY(window.view()->rootObject());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QImage plain = window.grab().toImage();
    QVERIFY(!save(plain, QStringLiteral("main_window.png")).isEmpty());
    QCOMPARE(plain.size(), QSize(600, 630));
    QCOMPARE(colourAt(plain, 300, 10), QColor(QStringLiteral("#f6f6f6")));  // title strip
    QCOMPARE(colourAt(plain, 0, 10), QColor(107, 107, 107));                // window border
    QCOMPARE(colourAt(plain, 300, 620), QColor(QStringLiteral("#e1e1e1"))); // scene background

    QTest::mouseMove(window.windowHandle(), QPoint(300, 15));
    const QImage hovered = window.grab().toImage();
    QVERIFY(!save(hovered, QStringLiteral("main_window_title_hovered.png")).isEmpty());
    QVERIFY(colourAt(hovered, 300, 10) != colourAt(plain, 300, 10));
}

void ScreenshotTest::captchaDialog()
{
    CaptchaDialog dialog(1, captchaPng());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    QVERIFY(!save(image, QStringLiteral("captcha_dialog.png")).isEmpty());
    QCOMPARE(image.size(), QSize(330, 180));
    QCOMPARE(colourAt(image, 250, 4), QColor(107, 107, 107));                     // header strip
    QCOMPARE(colourAt(image, 65 + 5, 45 + 5), QColor(QStringLiteral("#e9eef1"))); // the captcha
}

void ScreenshotTest::changePasswordDialog()
{
    QWidget parent;
    ChangePasswordDialog dialog(&parent);
    dialog.setPasswordText(QStringLiteral("vf-engine-password"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    QVERIFY(!save(image, QStringLiteral("change_password_dialog.png")).isEmpty());
    QCOMPARE(image.size(), QSize(263, 121));
    QCOMPARE(colourAt(image, 130, 4), QColor(107, 107, 107)); // header strip
    QCOMPARE(colourAt(image, 0, 60), QColor(107, 107, 107));  // window border
    QCOMPARE(colourAt(image, 130, 65), QColor(Qt::white));    // background
}

VF_TEST_MAIN(ScreenshotTest)
#include "ScreenshotTest.moc"
