/*
 * Tests a standard item model whose role names come from a table and whose rows can be given new
 * values in place. The main test replaces the item of one row and compares the values and the
 * signals with a data table: one dataChanged naming exactly the differing roles, or none, and no
 * layout, reset or row signals. The last test loads a small QML Repeater on the model to show why
 * this matters: the delegate object survives the replacement.
 */
#include "TestEnvironment.h"

#include "manager/RoleItemModel.h"

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

using RoleValues = QMap<int, QVariant>;

// The tests repeat these numbers as Qt::UserRole + 1 to + 3, so the table and the test data must
// change together.
const QHash<int, QByteArray> roleTable{
    {Qt::UserRole + 1, "name"},
    {Qt::UserRole + 2, "size"},
    {Qt::UserRole + 3, "count"},
};

// The returned item has no owner yet. The caller must hand it on to a model.
QStandardItem* itemWith(const RoleValues& values)
{
    auto* item = new QStandardItem;
    for (auto value = values.begin(); value != values.end(); ++value)
        item->setData(value.value(), value.key());
    return item;
}

// Every value the row holds, under any role.
RoleValues valuesOf(const QStandardItemModel& model, int row)
{
    return model.itemData(model.index(row, 0));
}

} // namespace

class RoleItemModelTest : public QObject
{
    Q_OBJECT

private slots:
    void rolesAreTheTable();
    void replaceItem_data();
    void replaceItem();
    void qmlDelegatesKeepTheirRows();
};

void RoleItemModelTest::rolesAreTheTable()
{
    RoleItemModel model(roleTable);
    QCOMPARE(model.roleNames(), roleTable);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 1);
    // Qualified, because the model's own parent(), which takes an index, hides the one of QObject.
    QCOMPARE(model.QObject::parent(), nullptr);
}

void RoleItemModelTest::replaceItem_data()
{
    QTest::addColumn<bool>("rowHasItem");
    QTest::addColumn<RoleValues>("before");
    QTest::addColumn<RoleValues>("after");
    // Listed in ascending order, since the test sorts the announced roles before comparing.
    QTest::addColumn<QList<int>>("changedRoles"); // empty: no change announced

    const int name = Qt::UserRole + 1;
    const int size = Qt::UserRole + 2;
    const int count = Qt::UserRole + 3;
    // A count of 0 is still a set value, so it is announced along with the name when the row had
    // no item before.
    QTest::newRow("row without item")
        << false << RoleValues() << RoleValues{{name, "a.zip"}, {count, 0}} << QList<int>{name, count};
    QTest::newRow("same values") << true << RoleValues{{name, "a.zip"}, {size, "3 kB"}}
                                 << RoleValues{{name, "a.zip"}, {size, "3 kB"}} << QList<int>();
    QTest::newRow("one value differs") << true << RoleValues{{name, "a.zip"}, {size, "3 kB"}}
                                       << RoleValues{{name, "a.zip"}, {size, "4 kB"}} << QList<int>{size};
    QTest::newRow("role no longer set") << true << RoleValues{{name, "a.zip"}, {size, "3 kB"}}
                                        << RoleValues{{name, "a.zip"}} << QList<int>{size};
    QTest::newRow("role newly set") << true << RoleValues{{name, "a.zip"}}
                                    << RoleValues{{name, "a.zip"}, {count, 3}} << QList<int>{count};
    // An empty QString makes a valid QVariant, so it differs from a role that was never set.
    QTest::newRow("empty text in place of none")
        << true << RoleValues{{name, "a.zip"}} << RoleValues{{name, "a.zip"}, {size, QString()}}
        << QList<int>{size};
    // A role that disappears is announced like one that appears: name goes, size and count come,
    // and all three are listed.
    QTest::newRow("all roles differ")
        << true << RoleValues{{name, "a.zip"}} << RoleValues{{size, "1 B"}, {count, 3}}
        << QList<int>{name, size, count};
}

void RoleItemModelTest::replaceItem()
{
    QFETCH(bool, rowHasItem);
    QFETCH(RoleValues, before);
    QFETCH(RoleValues, after);
    QFETCH(QList<int>, changedRoles);

    RoleItemModel model(roleTable);
    // Checks the consistency of the model whenever it signals a change, and reports violations as
    // failures of the running test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Creates rows without items, which is the state the first data row starts from.
    model.setRowCount(3);
    if (rowHasItem)
        model.setItem(1, 0, itemWith(before));
    model.setItem(0, 0, itemWith({{Qt::UserRole + 1, "neighbour"}}));

    // The spies are made after the setup, so they count only what replaceItem itself emits.
    QSignalSpy dataChanged(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy layoutChanged(&model, &QAbstractItemModel::layoutChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    model.replaceItem(1, itemWith(after));

    QCOMPARE(valuesOf(model, 1), after);
    // The neighbouring row shows that the replacement stays within its own row.
    QCOMPARE(valuesOf(model, 0), (RoleValues{{Qt::UserRole + 1, "neighbour"}}));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(layoutChanged.size(), 0);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(inserted.size() + removed.size(), 0);
    if (changedRoles.isEmpty()) {
        QCOMPARE(dataChanged.size(), 0);
    } else {
        QCOMPARE(dataChanged.size(), 1);
        // Both corners of the announced range are the same cell, so a view refreshes this row
        // alone.
        QCOMPARE(dataChanged[0][0].toModelIndex(), model.index(1, 0));
        QCOMPARE(dataChanged[0][1].toModelIndex(), model.index(1, 0));
        QList<int> roles = dataChanged[0][2].value<QList<int>>();
        // The order in which the roles are announced is not part of the contract, only the set.
        std::sort(roles.begin(), roles.end());
        QCOMPARE(roles, changedRoles);
    }
}

// What the download list relies on: a QML view reads the rows by role name, and a
// row whose values are replaced keeps its delegate.
void RoleItemModelTest::qmlDelegatesKeepTheirRows()
{
    RoleItemModel model(roleTable);
    model.setRowCount(2);
    model.replaceItem(0, itemWith({{Qt::UserRole + 1, "a.zip"}, {Qt::UserRole + 3, 2}}));
    model.replaceItem(1, itemWith({{Qt::UserRole + 1, "b.zip"}}));

    QQmlEngine engine;
    // Must happen before create(), because the Repeater looks up listModel while it is being
    // built.
    engine.rootContext()->setContextProperty(QStringLiteral("listModel"), &model);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\n"
                      "Item {\n"
                      "    property alias rows: repeater\n"
                      "    Repeater { id: repeater; model: listModel\n"
                      "        Item { property var shownName: name; property var shownCount: count } }\n"
                      "}\n",
                      QUrl());
    const std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* repeater = root->property("rows").value<QQuickItem*>();
    QVERIFY(repeater);
    QQuickItem* first = nullptr;
    // The C++ class of the Repeater is not public, so its itemAt is called by name through the
    // meta object.
    QVERIFY(QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0)));
    QVERIFY(first);
    QCOMPARE(first->property("shownName").toString(), QStringLiteral("a.zip"));
    QCOMPARE(first->property("shownCount").toInt(), 2);

    // The new item sets no count, so that role has to vanish from the row.
    model.replaceItem(0, itemWith({{Qt::UserRole + 1, "c.zip"}}));

    QQuickItem* afterReplace = nullptr;
    QVERIFY(QMetaObject::invokeMethod(repeater, "itemAt", Q_RETURN_ARG(QQuickItem*, afterReplace),
                                      Q_ARG(int, 0)));
    // The same pointer means the Repeater kept its delegate instead of building a new one.
    QCOMPARE(afterReplace, first);
    QCOMPARE(first->property("shownName").toString(), QStringLiteral("c.zip"));
    // A role that is gone reads as undefined in QML, which arrives here as an invalid QVariant. A
    // leftover value of 2 would fail.
    QVERIFY(!first->property("shownCount").isValid());
}

VF_TEST_MAIN(RoleItemModelTest)
#include "RoleItemModelTest.moc"
