#include "ui/DropArea.h"
#include "TestEnvironment.h"

#include <QMimeData>
#include <QQuickView>
#include <QSignalSpy>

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

VF_TEST_MAIN(DropAreaTest)
#include "DropAreaTest.moc"
