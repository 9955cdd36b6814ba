#include "ui/DropArea.h"
#include "TestEnvironment.h"

#include <QDrag>
#include <QMimeData>
#include <QQuickView>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>

#include <functional>

namespace {

using MimeFiller = std::function<void(QMimeData&)>;

} // namespace

Q_DECLARE_METATYPE(MimeFiller)

class DropAreaTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void drop_data();
    void drop();
    void refusesDropsWhenSwitchedOff();
    void acceptingDropsNotifiesRealChanges();
    void dropFromAnEditorLeavesItsText();

private:
    bool dragAndDrop(const QMimeData& data);

    std::unique_ptr<QQuickView> view;
    DropArea* area = nullptr;
};

void DropAreaTest::initTestCase()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    DropArea::registerQmlType();
}

void DropAreaTest::init()
{
    view = std::make_unique<QQuickView>(QUrl(QStringLiteral("qrc:/droparea.qml")));
    QVERIFY2(view->rootObject(), qPrintable(view->errors().value(0).toString()));
    area = view->rootObject()->findChild<DropArea*>(QStringLiteral("dropArea"));
    QVERIFY(area);
}

void DropAreaTest::cleanup()
{
    view.reset();
}

// Replays what Qt sends the window when text is dragged over it and let go: an
// enter, a move, and the drop only when the move was accepted, since the
// source sends no drop otherwise (a leave instead). Returns whether the text
// was dropped.
bool DropAreaTest::dragAndDrop(const QMimeData& data)
{
    const QPoint at(50, 50);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QCoreApplication::sendEvent(view.get(), &enter);
    QDragMoveEvent move(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    move.setAccepted(false);
    QCoreApplication::sendEvent(view.get(), &move);
    if (!move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(view.get(), &leave);
        return false;
    }
    QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QCoreApplication::sendEvent(view.get(), &drop);
    return drop.isAccepted();
}

void DropAreaTest::drop_data()
{
    QTest::addColumn<MimeFiller>("fill");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("a link from a browser") << MimeFiller([](QMimeData& data) {
        data.setText(QStringLiteral("https://example.org/files/archive.zip"));
        data.setUrls({QUrl(QStringLiteral("https://example.org/files/archive.zip"))});
    }) << true << QStringList{QStringLiteral("https://example.org/files/archive.zip")};
    QTest::newRow("text from an editor") << MimeFiller([](QMimeData& data) {
        data.setText(QStringLiteral("http://a.example/1\nhttp://b.example/2"));
    }) << true << QStringList{QStringLiteral("http://a.example/1\nhttp://b.example/2")};
    // Qt reads the addresses of a drag as its text when it has no text of its own.
    QTest::newRow("addresses only") << MimeFiller([](QMimeData& data) {
        data.setUrls({QUrl(QStringLiteral("https://example.org/a"))});
    }) << true << QStringList{QStringLiteral("https://example.org/a")};
    QTest::newRow("an image") << MimeFiller([](QMimeData& data) {
        data.setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
    }) << false << QStringList();
}

void DropAreaTest::drop()
{
    QFETCH(MimeFiller, fill);
    QFETCH(bool, accepted);
    QFETCH(QStringList, dropped);

    QMimeData data;
    fill(data);
    QSignalSpy textDrop(area, &DropArea::textDrop);
    QCOMPARE(dragAndDrop(data), accepted);
    QStringList texts;
    for (const QList<QVariant>& arguments : textDrop)
        texts << arguments.first().toString();
    QCOMPARE(texts, dropped);
}

void DropAreaTest::refusesDropsWhenSwitchedOff()
{
    QMimeData data;
    data.setText(QStringLiteral("https://example.org/a"));
    QSignalSpy textDrop(area, &DropArea::textDrop);

    QVERIFY(view->rootObject()
                ->findChild<QObject*>(QStringLiteral("dropArea"))
                ->setProperty("acceptingDrops", false));
    QVERIFY(!dragAndDrop(data));
    QCOMPARE(textDrop.size(), 0);

    area->setAcceptingDrops(true);
    QVERIFY(dragAndDrop(data));
    QCOMPARE(textDrop.size(), 1);
}

void DropAreaTest::acceptingDropsNotifiesRealChanges()
{
    QSignalSpy changed(area, &DropArea::acceptingDropsChanged);
    QVERIFY(area->isAcceptingDrops());
    const struct
    {
        bool value;
        int notifications;
    } steps[] = {{true, 0}, {false, 1}, {false, 1}, {true, 2}, {true, 2}};
    for (const auto& step : steps) {
        area->setAcceptingDrops(step.value);
        QCOMPARE(area->isAcceptingDrops(), step.value);
        QCOMPARE(area->flags().testFlag(QQuickItem::ItemAcceptsDrops), step.value);
        QCOMPARE(changed.size(), step.notifications);
    }
}

// A real drag: the editor starts it from its selection and Qt carries it over to
// the view while the pointer moves there and lets go. The editor deletes the
// text it gave away only when the drop took it as a move.
void DropAreaTest::dropFromAnEditorLeavesItsText()
{
    const QString link = QStringLiteral("http://a.example/f.zip");
    QTextEdit editor;
    editor.setPlainText(link);
    editor.selectAll();
    editor.setGeometry(0, 0, 300, 100);
    editor.show();
    view->setGeometry(400, 0, 200, 200);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QVERIFY(QTest::qWaitForWindowExposed(view.get()));
    QSignalSpy textDrop(area, &DropArea::textDrop);

    QWindow* source = editor.windowHandle();
    const QPoint onSelection = editor.viewport()->mapTo(&editor, editor.cursorRect().center() - QPoint(20, 0));
    const QPoint target(100, 100);
    // Once the editor has started its drag, inside the drag's own event loop.
    bool dragRan = false;
    QTimer pointer;
    pointer.setInterval(10);
    QObject::connect(&pointer, &QTimer::timeout, view.get(), [&] {
        if (!editor.findChild<QDrag*>())
            return;
        pointer.stop();
        dragRan = true;
        QTest::mouseMove(view.get(), target);
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, target);
    });
    pointer.start();
    QTest::mousePress(source, Qt::LeftButton, {}, onSelection);
    QTest::mouseMove(source, onSelection + QPoint(QApplication::startDragDistance() * 3, 0));
    QTRY_VERIFY2(dragRan, "the editor started no drag");

    QTRY_COMPARE(textDrop.size(), 1);
    QCOMPARE(textDrop.at(0).at(0).toString(), link);
    QCOMPARE(editor.toPlainText(), link);
}

// The offscreen platform refuses every drag; the minimal one, headless as well,
// runs Qt's own drag and drop between the windows of the process.
int main(int argc, char** argv)
{
    TestEnvironment environment;
    qputenv("QT_QPA_PLATFORM", "minimal:enable_fonts");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vesperfly"));
    DropAreaTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "DropAreaTest.moc"
