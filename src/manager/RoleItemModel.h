#pragma once

#include <QByteArray>
#include <QHash>
#include <QStandardItemModel>

// A one-column item model whose rows QML delegates read by role name: every value
// of a row sits under one of the roles of the table the model is made with. The
// rows are plain QStandardItem objects in column 0; no item uses the display role.
class RoleItemModel : public QStandardItemModel
{
public:
    explicit RoleItemModel(const QHash<int, QByteArray>& roleNames);
    ~RoleItemModel() override;

    // Gives row `row`, which must exist, exactly the role values of `item`, and
    // takes and deletes `item`. The row is changed in place: views see one change
    // of the roles whose values differ, or none when all are equal, and keep their
    // rows (setItem would announce a layout change, which QML views take as a
    // reset and answer by rebuilding every delegate).
    void replaceItem(int row, QStandardItem* item);
};
