#include "DropArea.h"

#include <QMimeData>
#include <QQmlEngine>

DropArea::DropArea(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemAcceptsDrops, acceptingDrops);
}

void DropArea::registerQmlType()
{
    qmlRegisterType<DropArea>("QmlDropArea", 1, 0, "DropArea");
}

bool DropArea::isAcceptingDrops() const
{
    return acceptingDrops;
}

void DropArea::setAcceptingDrops(bool accepting)
{
    if (accepting == acceptingDrops)
        return;
    acceptingDrops = accepting;
    setFlag(ItemAcceptsDrops, accepting);
    emit acceptingDropsChanged();
}

void DropArea::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
    else
        event->ignore();
}

void DropArea::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit textDrop(event->mimeData()->text());
}
