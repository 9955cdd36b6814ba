#pragma once

#include <QQuickItem>

// A QML item that takes text dragged onto it from other programs (a link from a
// browser, text from an editor) and reports it. QML imports it as
// `import QmlDropArea 1.0` under a qualifier, since QtQuick has a DropArea too.
class DropArea : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool acceptingDrops READ isAcceptingDrops WRITE setAcceptingDrops NOTIFY acceptingDropsChanged)

public:
    explicit DropArea(QQuickItem* parent = nullptr);

    // Makes the type known to QML as DropArea in the module QmlDropArea 1.0.
    static void registerQmlType();

    bool isAcceptingDrops() const;
    void setAcceptingDrops(bool accepting);

signals:
    void textDrop(QString text);
    void acceptingDropsChanged();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static void acceptText(QDropEvent* event);

    bool acceptingDrops = true;
};
