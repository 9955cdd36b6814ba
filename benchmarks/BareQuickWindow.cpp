// The floor of the program's start: a window made the way the program makes its
// main window (a frameless 600 by 630 widget, a title strip, a QML scene of 600
// by 600 pixels below it), with nothing in the scene but a rectangle and a line
// of text. ProgramBenchmark times its start beside the program's.
#include <QApplication>
#include <QLabel>
#include <QQuickWidget>
#include <QUrl>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("Bare QtQuick window"));
    window.setFixedSize(600, 630);
    auto* title = new QLabel(QStringLiteral("Bare QtQuick window"), &window);
    title->setGeometry(1, 1, 598, 30);
    auto* scene = new QQuickWidget(&window);
    scene->setResizeMode(QQuickWidget::SizeRootObjectToView);
    scene->setGeometry(0, 30, 600, 600);
    scene->setSource(QUrl(QStringLiteral("qrc:/bare.qml")));
    window.showNormal();
    return app.exec();
}
