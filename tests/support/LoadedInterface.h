#pragma once

#include <QHash>
#include <QPointF>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QVariant>

#include <memory>
#include <vector>

class QmlMainWindow;
class QQuickImageProvider;
class QQuickItem;
class QWindow;

// The program's real QML interface ("qrc:/main-qml") in a main window, with the
// context values that main gives it and two fixture models that stand in for
// the download list and the search results (items keyed by the lists' role
// names). Pointer input goes through the window, as the user's does. Any QML
// warning of the document fails the running test.
class LoadedInterface
{
public:
    // In the given main window, or in a new one, rendered in software so that
    // it works without a GPU.
    explicit LoadedInterface(std::unique_ptr<QmlMainWindow> window = nullptr);
    ~LoadedInterface();
    LoadedInterface(const LoadedInterface&) = delete;
    LoadedInterface& operator=(const LoadedInterface&) = delete;

    // Sets the context values main sets before loading (initComplete false, the
    // settings, internalSearch false), then the given ones, and the models;
    // loads the document with the given icon provider (the program's when none
    // is given), shows the window and waits until it is on screen. False when
    // the document did not load (its errors are logged).
    bool load(const QVariantHash& context = {}, QQuickImageProvider* iconProvider = nullptr);
    void setContext(const QString& name, const QVariant& value) const;

    // The root's signals sent since the last call (since loading at first), as
    // "name(arguments)" with texts in quotes, by signal in the order the
    // document declares them.
    QStringList takeSignals();

    QStandardItemModel& tasks() { return m_tasks; }
    QStandardItemModel& results() { return m_results; }
    // Rows with the values of the given roles; roles left out have no value.
    void appendTask(const QVariantHash& roles);
    void appendResult(const QVariantHash& roles);
    static QStandardItem* makeItem(const QStandardItemModel& model, const QVariantHash& roles);

    QmlMainWindow& window() const { return *m_window; }
    QWindow* handle() const;
    QQuickItem* root() const;
    // The item of the document with this object name.
    QQuickItem* item(const QString& objectName) const;
    static QQuickItem* child(const QQuickItem* parent, const QString& objectName);
    // The delegate of a row of the download list or the search list; null
    // while the list has not laid it out.
    QQuickItem* taskRow(int index) const;
    QQuickItem* resultRow(int index) const;

    // A point of an item (its centre when none is given) in the window.
    QPoint windowPoint(const QQuickItem* item, QPointF at = QPointF(-1, -1)) const;
    void click(const QQuickItem* item, Qt::MouseButton button = Qt::LeftButton,
               QPointF at = QPointF(-1, -1)) const;
    void doubleClick(const QQuickItem* item, QPointF at = QPointF(-1, -1)) const;
    void moveTo(const QQuickItem* item, QPointF at = QPointF(-1, -1)) const;

    static QHash<int, QByteArray> taskRoleNames();
    static QHash<int, QByteArray> searchRoleNames();

private:
    void recordRootSignals();
    QQuickItem* rowOf(const QString& listName, int index) const;

    std::unique_ptr<QmlMainWindow> m_window;
    std::vector<std::unique_ptr<QSignalSpy>> m_rootSignals;
    QStandardItemModel m_tasks;
    QStandardItemModel m_results;
};
