/*
 * Loads the program's QML document into a real main window and lets a test drive and watch it. The
 * constructor prepares the window, the models' role names and the warning traps; load() then sets
 * the context, loads the document, starts recording the root's signals and shows the window. Only
 * after a successful load() can items be looked up, pointer input be sent and signals be taken.
 * Input is turned into window coordinates and delivered to the native window, so the document
 * itself decides which item receives it.
 */
#include "LoadedInterface.h"

#include "ui/DropArea.h"
#include "ui/IconImageProvider.h"
#include "ui/QmlMainWindow.h"

#include <QMetaMethod>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTest>

namespace {

// Numbers the roles in the order of the names, from Qt::UserRole + 1: in the task list "icon" is
// 257 and "taskName" 258. Tests and QML use the names, so the numbers matter only within the
// model.
QHash<int, QByteArray> roleTable(std::initializer_list<const char*> names)
{
    QHash<int, QByteArray> table;
    int role = Qt::UserRole + 1;
    for (const char* name : names)
        table.insert(role++, name);
    return table;
}

// At file scope because a message handler is a plain function without an object. It holds one
// handler, so only one LoadedInterface may live at a time: a second would store failOnQmlWarning()
// here, which would then call itself without end.
QtMessageHandler previousHandler = nullptr;

// Warnings of Qt's QML and Quick modules that do not go through the engine's
// warnings (deprecations, for instance) fail the test as well.
void failOnQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The category can be null, which the string comparisons below must not be given.
    const QLatin1String category(context.category ? context.category : "");
    const bool fromQml = category.startsWith(QLatin1String("qt.qml"))
                         || category.startsWith(QLatin1String("qt.quick")) || category == QLatin1String("qml")
                         || category == QLatin1String("js");
    if ((type == QtWarningMsg || type == QtCriticalMsg) && fromQml)
        QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + text), __FILE__, __LINE__);
    // Passed on in every case, so the message still reaches the log after it has failed the test.
    previousHandler(type, context, text);
}

void registerDropArea()
{
    // The static's initializer runs once per process, however many interfaces a test program
    // loads.
    static const bool registered = [] {
        DropArea::registerQmlType();
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace

LoadedInterface::LoadedInterface(std::unique_ptr<QmlMainWindow> window)
{
    if (!window) {
        // The graphics API has to be chosen before the first Quick window is created. A caller
        // that brings its own window has to make that choice itself.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        window = std::make_unique<QmlMainWindow>();
    }
    m_window = std::move(window);
    // The names must be in place before the first row is added, since makeItem() looks the roles
    // up in them.
    m_tasks.setItemRoleNames(taskRoleNames());
    m_results.setItemRoleNames(searchRoleNames());
    // The document must run without a single warning: a warning that repeats
    // with every refresh would flood the program's log.
    previousHandler = qInstallMessageHandler(failOnQmlWarning);
    // Problems that the engine finds in the document, such as a failed binding, arrive here as a
    // list; each one fails the test.
    QObject::connect(m_window->view()->engine(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + warning.toString()), __FILE__,
                         __LINE__);
    });
}

LoadedInterface::~LoadedInterface()
{
    // The members are destroyed after this body, so messages during the window's teardown go to
    // the previous handler.
    qInstallMessageHandler(previousHandler);
}

QHash<int, QByteArray> LoadedInterface::taskRoleNames()
{
    return roleTable({"icon", "taskName", "taskPercentage", "size", "timeLeft", "host", "speed", "fileId",
                      "taskStatus", "taskStatusMessage", "taskDate", "timeWait", "filePath", "packageId",
                      "fileCaptcha", "filesCount", "errorMsg"});
}

QHash<int, QByteArray> LoadedInterface::searchRoleNames()
{
    return roleTable({"fileFullName", "fileSize", "fileHosting", "fileRelated", "fileParts", "fileLink"});
}

bool LoadedInterface::load(const QVariantHash& context, QQuickImageProvider* iconProvider)
{
    registerDropArea();
    const QVariantHash startValues{
        {QStringLiteral("initComplete"), false},
        {QStringLiteral("initConfigBandwidthLimit"), 0},
        {QStringLiteral("initConfigClipBoardMonitoring"), false},
        {QStringLiteral("initConfigCaptchaTaskHandling"), true},
        {QStringLiteral("initConfigAutoUpdateCheck"), true},
        {QStringLiteral("initConfigMaxThreadsPerFile"), 2u},
        {QStringLiteral("initConfigMaxSimDownloads"), 3u},
        {QStringLiteral("initConfigBrowserIntegration"), false},
        {QStringLiteral("initConfigAutostart"), false},
        {QStringLiteral("initConfigDestDir"), QStringLiteral("")},
        {QStringLiteral("initConfigWebinterfaceGlobal"), false},
        {QStringLiteral("internalSearch"), false},
    };
    // The models and values have to be set before setSource(): bindings are evaluated while the
    // document loads, and a name unknown by then would raise a warning and fail the test.
    QQmlContext* rootContext = m_window->view()->rootContext();
    rootContext->setContextProperty(QStringLiteral("taskListModel"), &m_tasks);
    rootContext->setContextProperty(QStringLiteral("searchListModel"), &m_results);
    // A given value takes the place of the default at once, so the default is never set first.
    for (auto value = startValues.cbegin(); value != startValues.cend(); ++value)
        setContext(value.key(), context.value(value.key(), value.value()));
    // Adds the names that have no default; those that have one are set again to the same value.
    for (auto value = context.cbegin(); value != context.cend(); ++value)
        setContext(value.key(), value.value());

    // The engine takes ownership of the provider, so the caller must not delete it or use it for a
    // second load.
    m_window->view()->engine()->addImageProvider(QStringLiteral("iconprovider"),
                                                 iconProvider ? iconProvider : new IconImageProvider);
    m_window->setFixedSize(600, 630);
    m_window->view()->setSource(QUrl(QStringLiteral("qrc:/main-qml")));
    // Without a root object the load has failed. The errors are logged in the default category,
    // which failOnQmlWarning() passes on without failing the test, so the caller can judge the
    // result.
    if (!m_window->view()->rootObject()) {
        for (const QQmlError& error : m_window->view()->errors())
            qWarning("%s", qPrintable(error.toString()));
        return false;
    }
    // Needs the root, and comes before show() so that signals sent while the window appears are
    // recorded. Those sent during loading are not.
    recordRootSignals();
    m_window->move(100, 100);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window.get()))
        return false;
    // Qt drops a move to where the pointer already is, and the pointer stays
    // where the last test left it: it starts over the search field, where it
    // changes nothing.
    QTest::mouseMove(handle(), QPoint(300, 55));
    return true;
}

// The signals the document declares on its root, which is all it says to the
// program (the properties' change signals aside).
void LoadedInterface::recordRootSignals()
{
    const QMetaObject* meta = root()->metaObject();
    // Method indexes count the inherited ones first, so starting at QQuickItem's count skips its
    // own signals. Change signals are told by their "Changed" ending, which also leaves out a
    // declared signal with such a name.
    for (int i = QQuickItem::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && !method.name().endsWith("Changed"))
            m_rootSignals.push_back(std::make_unique<QSignalSpy>(root(), method));
    }
}

QStringList LoadedInterface::takeSignals()
{
    // The result is grouped by signal, not by time: if b, a, b were sent and the document declares
    // a first, the list reads a, b, b.
    QStringList sent;
    for (const auto& spy : m_rootSignals) {
        for (const QList<QVariant>& arguments : std::as_const(*spy)) {
            QStringList texts;
            for (const QVariant& argument : arguments) {
                // Quotes set a text apart from a number: a signal done(string, int) sent with 7
                // and 7 gives done("7", 7).
                texts << (argument.typeId() == QMetaType::QString
                              ? QLatin1Char('"') + argument.toString() + QLatin1Char('"')
                              : argument.toString());
            }
            const QByteArray signature = spy->signal();
            // The spy holds the full signature; the part before the parenthesis is the name.
            sent << QString::fromLatin1(signature.left(signature.indexOf('('))) + QLatin1Char('(')
                        + texts.join(QLatin1String(", ")) + QLatin1Char(')');
        }
        // Emptied after reading, so the next call reports only what was sent since.
        spy->clear();
    }
    return sent;
}

void LoadedInterface::setContext(const QString& name, const QVariant& value) const
{
    m_window->view()->rootContext()->setContextProperty(name, value);
}

QStandardItem* LoadedInterface::makeItem(const QStandardItemModel& model, const QVariantHash& roles)
{
    const QHash<int, QByteArray> names = model.roleNames();
    // Belongs to the caller until it is put into a model, as appendRow() does in the two functions
    // below.
    auto* item = new QStandardItem;
    for (auto value = roles.cbegin(); value != roles.cend(); ++value) {
        // Searches the table by name, with -1 for a name that is not in it. An unknown role is a
        // mistake in the test and ends the process, since the row would otherwise just lack the
        // value.
        const int role = names.key(value.key().toUtf8(), -1);
        if (role < 0)
            qFatal("no role %s in the list", qPrintable(value.key()));
        item->setData(value.value(), role);
    }
    return item;
}

void LoadedInterface::appendTask(const QVariantHash& roles)
{
    m_tasks.appendRow(makeItem(m_tasks, roles));
}

void LoadedInterface::appendResult(const QVariantHash& roles)
{
    m_results.appendRow(makeItem(m_results, roles));
}

QWindow* LoadedInterface::handle() const
{
    // Null until the window has been created natively, which showing it in load() brings about.
    return m_window->windowHandle();
}

QQuickItem* LoadedInterface::root() const
{
    return m_window->view()->rootObject();
}

QQuickItem* LoadedInterface::item(const QString& objectName) const
{
    // Searches the whole tree below the root, not the root itself; null when no item has the name.
    return root()->findChild<QQuickItem*>(objectName);
}

QQuickItem* LoadedInterface::child(const QQuickItem* parent, const QString& objectName)
{
    // Accepts a null parent, so that lookups can be chained without a check at each step.
    return parent ? parent->findChild<QQuickItem*>(objectName) : nullptr;
}

QQuickItem* LoadedInterface::rowOf(const QString& listName, int index) const
{
    // Stays null when the call fails or the list has no delegate at that index.
    QQuickItem* row = nullptr;
    QMetaObject::invokeMethod(item(listName), "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row),
                              Q_ARG(int, index));
    return row;
}

QQuickItem* LoadedInterface::taskRow(int index) const
{
    return rowOf(QStringLiteral("listView"), index);
}

QQuickItem* LoadedInterface::resultRow(int index) const
{
    return rowOf(QStringLiteral("searchResultList"), index);
}

QPoint LoadedInterface::windowPoint(const QQuickItem* item, QPointF at) const
{
    // (-1, -1) stands for "no point given" and so cannot be asked for as a point. An item of 100
    // by 20 is then hit at (50, 10).
    if (at == QPointF(-1, -1))
        at = QPointF(item->width() / 2, item->height() / 2);
    // Two steps: from the item to the scene of the Quick view, then from the view to the main
    // window, in which the view may be offset.
    return m_window->view()->mapTo(m_window.get(), item->mapToScene(at).toPoint());
}

void LoadedInterface::click(const QQuickItem* item, Qt::MouseButton button, QPointF at) const
{
    // Sent to the window and not to the item, so an item lying on top at that point gets the click
    // instead.
    QTest::mouseClick(handle(), button, {}, windowPoint(item, at));
}

void LoadedInterface::doubleClick(const QQuickItem* item, QPointF at) const
{
    QTest::mouseDClick(handle(), Qt::LeftButton, {}, windowPoint(item, at));
}

void LoadedInterface::moveTo(const QQuickItem* item, QPointF at) const
{
    QTest::mouseMove(handle(), windowPoint(item, at));
}
