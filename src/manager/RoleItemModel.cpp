#include "RoleItemModel.h"

#include <QMap>
#include <QVariant>

#include <memory>

RoleItemModel::RoleItemModel(const QHash<int, QByteArray>& roleNames)
    : QStandardItemModel(nullptr)
{
    setColumnCount(1);
    setItemRoleNames(roleNames);
}

RoleItemModel::~RoleItemModel() = default;

void RoleItemModel::replaceItem(int row, QStandardItem* item)
{
    const std::unique_ptr<QStandardItem> taken(item);
    const QModelIndex index = this->index(row, 0);
    // A row that setRowCount added has no item yet; asking for it makes one
    // without announcing anything.
    const QStandardItem* current = itemFromIndex(index);
    // Only the values that differ are handed over, so that views hear of exactly
    // those roles; an invalid value clears its role.
    QMap<int, QVariant> changed;
    const QHash<int, QByteArray> names = roleNames();
    for (auto role = names.keyBegin(); role != names.keyEnd(); ++role) {
        const QVariant value = item->data(*role);
        if (value != current->data(*role))
            changed.insert(*role, value);
    }
    if (!changed.isEmpty())
        setItemData(index, changed);
}
