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

// The source sends the drop only when the last move over the item was
// accepted, so the moves are judged like the enter. The text is taken as a copy:
// a source told that its text moved deletes it, as an editor does.
void DropArea::acceptText(QDropEvent* event)
{
    if (event->mimeData()->hasText() && event->possibleActions().testFlag(Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropArea::dragEnterEvent(QDragEnterEvent* event)
{
    acceptText(event);
}

void DropArea::dragMoveEvent(QDragMoveEvent* event)
{
    acceptText(event);
}

void DropArea::dropEvent(QDropEvent* event)
{
    acceptText(event);
    if (event->isAccepted())
        emit textDrop(event->mimeData()->text());
}
