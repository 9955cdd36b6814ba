/*
 * Puts rows into the download list of a loaded interface and checks which parts appear for given
 * roles, where they stand, what they say and what they send when clicked. init loads the interface
 * with a recording icon provider and ends start-up; a test then builds roles with fileRow or
 * packageRow, passes them to showRow, which waits until the list has made the row, and finds the
 * row's items by name with part. shownText and formatsOf read rich text back through a
 * QTextDocument, so that wording and formatting can be checked apart.
 */
#include "LoadedInterface.h"
#include "TestEnvironment.h"
#include "ui/IconImageProvider.h"
#include "ui/QmlMainWindow.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTextBlock>
#include <QTextDocument>

namespace {

// The program's icon provider, noting every id the rows ask for.
class RecordingIconProvider : public IconImageProvider
{
public:
    // Keeps a reference, not a copy, so the list has to outlive the provider. The test class owns
    // the list, and cleanup drops the interface while the list still exists.
    explicit RecordingIconProvider(QStringList& ids)
        : ids(ids)
    {
    }
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        // Noted before the normal handling, in exactly the form in which the provider receives it.
        ids << id;
        return IconImageProvider::requestPixmap(id, size, requestedSize);
    }

private:
    QStringList& ids;
};

// A file row as the download list handler makes it, in the given state.
QVariantHash fileRow(const QVariant& state, const QString& message = QString())
{
    // File and package ids differ, 11 and 7, so an expected signal shows which of them was used. A
    // filesCount of 0 marks the row as a file, and the percentage of 40 is what the progress bar
    // test turns into a width of 0.4.
    QVariantHash row{{"icon", "/downloads/Pack/a.zip"},
                     {"taskName", "a.zip"},
                     {"taskPercentage", "40"},
                     {"size", "10 MB"},
                     {"timeLeft", "00:01:00"},
                     {"host", "example.org"},
                     {"speed", "1 MB/s"},
                     {"fileId", 11},
                     {"taskStatusMessage", message},
                     {"taskDate", "01/02/24 10:00"},
                     {"timeWait", "00:00:30"},
                     {"packageId", 7},
                     {"fileCaptcha", false},
                     {"filesCount", 0}};
    // An invalid state leaves the role out altogether instead of storing an empty value, since a
    // row without a state is a case of its own.
    if (state.isValid())
        row.insert(QStringLiteral("taskStatus"), state);
    return row;
}

// A package row of three files.
QVariantHash packageRow(const QVariant& state, const QString& message)
{
    // Percentage, times, speed, icon and file id are left unset, as a package has none of its own
    // here. That is why its name line is expected to read "Pack (%)".
    QVariantHash row{{"taskName", "Pack"}, {"size", "30 MB"}, {"host", "example.org"},
                     {"packageId", 7},     {"filesCount", 3}, {"taskStatusMessage", message}};
    if (state.isValid())
        row.insert(QStringLiteral("taskStatus"), state);
    return row;
}

// The text a rich-text line shows, as Qt's rich text reads its source.
QString shownText(const QQuickItem* line)
{
    // Parsing removes the tags and turns entities such as &amp; into their characters, which
    // leaves what a user would read.
    QTextDocument document;
    document.setHtml(line->property("text").toString());
    return document.toPlainText();
}

// A text of 300 characters, far wider than any line of a row.
QString longText()
{
    // The phrase has 32 characters, so ten of them make 320, cut down to 300.
    return QStringLiteral("Summer-holiday-in-the-mountains-").repeated(10).left(300);
}

QVariantHash withLong(QVariantHash row, const QString& role)
{
    // The row was passed by value, so the caller's row stays as it was and can be used for further
    // cases. A value already present under the role is replaced.
    row.insert(role, longText());
    return row;
}

// Whether any part of a rich-text line is bold, a link or coloured.
QStringList formatsOf(const QString& html)
{
    // Gives an entry for each stretch of text that is bold or a link, in reading order. For
    // "<b>Host:</b> example.org" the result is the single entry "bold:Host:". A stretch that is
    // both gives two entries.
    QTextDocument document;
    document.setHtml(html);
    QStringList formats;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A fragment is a run of text with one character format, so a change of weight or a link
        // in the middle of a line starts a new one.
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.fontWeight() > QFont::Normal)
                formats << QStringLiteral("bold:") + fragment.fragment().text();
            if (format.isAnchor())
                formats << QStringLiteral("link:") + fragment.fragment().text();
        }
    }
    return formats;
}

} // namespace

class TaskListDelegateTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stateTable_data();
    void stateTable();
    void messageShowsButton_data();
    void messageShowsButton();
    void lines_data();
    void lines();
    void buttonsSendRowSignals_data();
    void buttonsSendRowSignals();
    void rightClickOnlyOnFileRows();
    void doubleClickSendsIndex();
    void longTextsEndBeforeTheButtons_data();
    void longTextsEndBeforeTheButtons();
    void engineTextStaysText_data();
    void engineTextStaysText();
    void rowWithoutRolesShowsNothing();
    void removedRowFoldsAway();
    void buttonToolTips_data();
    void buttonToolTips();
    void captchaWarning();
    void iconPathReachesProviderWhole();

private:
    bool showRow(const QVariantHash& roles);
    QQuickItem* part(const char* name, int row = 0) const;

    std::unique_ptr<LoadedInterface> interface;
    QStringList iconIds;
};

void TaskListDelegateTest::init()
{
    // Emptied before the new provider starts to write to it, so ids from the previous test cannot
    // pass for new ones.
    iconIds.clear();
    interface = std::make_unique<LoadedInterface>();
    // A failure here keeps Qt Test from running the test function, so the tests need not check the
    // loading again.
    QVERIFY(interface->load({}, new RecordingIconProvider(iconIds)));
    interface->setContext(QStringLiteral("initComplete"), true);
}

void TaskListDelegateTest::cleanup()
{
    interface.reset();
}

// Adds a row; true once the list shows it.
bool TaskListDelegateTest::showRow(const QVariantHash& roles)
{
    // The new row goes to the end of the model, hence the index worked out below. The list makes
    // its item later, and taskRow gives null until then; false means that the item did not appear
    // in time.
    interface->appendTask(roles);
    const int index = interface->tasks().rowCount() - 1;
    return QTest::qWaitFor([&] { return interface->taskRow(index) != nullptr; });
}

QQuickItem* TaskListDelegateTest::part(const char* name, int row) const
{
    // The name is looked up below one row only, since every row has parts with the same names.
    return LoadedInterface::child(interface->taskRow(row), QLatin1String(name));
}

void TaskListDelegateTest::stateTable_data()
{
    QTest::addColumn<QVariant>("state");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<bool>("strip");
    QTest::addColumn<QString>("button");

    // For a bar that shows, "full" means that the fill takes the whole width whatever the
    // percentage says; otherwise it follows the percentage. An empty button name means that none
    // of start, stop and restart is offered.
    const struct
    {
        int state;
        bool bar;
        bool full;
        const char* colour;
        const char* button;
    } table[] = {
        {0, true, true, "lightgreen", ""},   {1, true, true, "red", "restart"},
        {2, false, false, "", ""},           {3, true, false, "orange", "start"},
        {4, true, true, "red", "restart"},   {5, true, false, "orange", "stop"},
        {6, true, true, "red", "restart"},   {7, true, false, "orange", "stop"},
        {8, true, true, "red", "restart"},   {9, true, true, "red", "restart"},
        {10, true, true, "lightgreen", ""},  {11, false, false, "", ""},
        {12, true, false, "orange", "stop"}, {13, true, false, "orange", "stop"},
        {14, false, false, "", "restart"},   {15, false, false, "", ""},
    };
    for (const auto& row : table) {
        // row.full is passed twice, because the strip is expected in exactly the states that fill
        // the bar, and in the same colour.
        QTest::addRow("state %d", row.state)
            << QVariant(row.state) << row.bar << row.full << row.colour << row.full << row.button;
    }
    // The engine's values are stored as received: a JSON number is a 64-bit integer.
    QTest::newRow("state 12 as received")
        << QVariant(qlonglong(12)) << true << false << "orange" << false << "stop";
    QTest::newRow("no state") << QVariant() << false << false << "" << false << "";
}

void TaskListDelegateTest::stateTable()
{
    QFETCH(QVariant, state);
    QFETCH(bool, bar);
    QFETCH(bool, full);
    QFETCH(QString, colour);
    QFETCH(bool, strip);
    QFETCH(QString, button);

    QVERIFY(showRow(fileRow(state)));
    QQuickItem* progressBar = part("progressBar");
    QQuickItem* fill = LoadedInterface::child(progressBar, QStringLiteral("progressFill"));
    QCOMPARE(progressBar->isVisible(), bar);
    if (bar) {
        // With the percentage at 40, a bar 200 wide would have a fill of 80, or of 200 in a state
        // that fills it.
        QCOMPARE(fill->width(), full ? progressBar->width() : progressBar->width() * 0.4);
        // The fill's colour is compared only while the bar shows; the states without a bar have no
        // colour in the table.
        QCOMPARE(fill->property("color").value<QColor>(), QColor(colour));
        QCOMPARE(progressBar->property("color").value<QColor>(), QColor(QStringLiteral("lightgray")));
    }
    QCOMPARE(part("stateStrip")->isVisible(), strip);
    if (strip)
        QCOMPARE(part("stateStrip")->property("color").value<QColor>(), QColor(colour));
    // All three are compared in every state, so a second button beside the expected one fails too.
    // The remove button is there whatever the state.
    QCOMPARE(part("startButton")->isVisible(), button == QLatin1String("start"));
    QCOMPARE(part("stopButton")->isVisible(), button == QLatin1String("stop"));
    QCOMPARE(part("restartButton")->isVisible(), button == QLatin1String("restart"));
    QVERIFY(part("removeButton")->isVisible());
}

void TaskListDelegateTest::messageShowsButton_data()
{
    QTest::addColumn<QVariantHash>("row");
    QTest::addColumn<QString>("button");

    // In state 15 the message decides: "incomplete" offers start and "finished" offers nothing.
    // Without a state, "downloading" alone is enough for stop, for files and packages alike.
    QTest::newRow("stored package, incomplete") << packageRow(15, QStringLiteral("incomplete")) << "start";
    QTest::newRow("stored package, finished") << packageRow(15, QStringLiteral("finished")) << "";
    QTest::newRow("downloading package") << packageRow(QVariant(), QStringLiteral("downloading")) << "stop";
    QTest::newRow("file without state, downloading")
        << fileRow(QVariant(), QStringLiteral("downloading")) << "stop";
}

void TaskListDelegateTest::messageShowsButton()
{
    QFETCH(QVariantHash, row);
    QFETCH(QString, button);

    QVERIFY(showRow(row));
    QCOMPARE(part("startButton")->isVisible(), button == QLatin1String("start"));
    QCOMPARE(part("stopButton")->isVisible(), button == QLatin1String("stop"));
    // None of these cases has a state that would call for a restart, a bar or a strip, so the
    // message must not bring them up either.
    QVERIFY(!part("restartButton")->isVisible());
    QVERIFY(!part("progressBar")->isVisible());
    QVERIFY(!part("stateStrip")->isVisible());
}

void TaskListDelegateTest::lines_data()
{
    QTest::addColumn<QVariantHash>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("percentColour");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("parts");

    // Same state and message as the row "failed without error" below; the error text alone makes
    // the difference between the two.
    QVariantHash failed = fileRow(8, QStringLiteral("failed"));
    failed.insert(QStringLiteral("errorMsg"), QStringLiteral("File not found"));

    // The percentage is part of the text in every case. Its colour decides whether it can be seen:
    // grey in state 12, transparent in the other cases here.
    QTest::newRow("downloading") << fileRow(12, QStringLiteral("downloading")) << "a.zip (40%)"
                                 << "grey"
                                 << "Time left: 00:01:00"
                                 << "Speed: 1 MB/s"
                                 << "";
    QTest::newRow("finished") << fileRow(0, QStringLiteral("finished")) << "a.zip (40%)"
                              << "transparent"
                              << "Date: 01/02/24 10:00"
                              << "Status: finished"
                              << "";
    QTest::newRow("waiting") << fileRow(5, QStringLiteral("waiting")) << "a.zip (40%)"
                             << "transparent"
                             << "Time to wait: 00:00:30"
                             << "Status: waiting"
                             << "";
    // The error takes the place of the time, and the empty status stands for a hidden status line.
    QTest::newRow("failed with error") << failed << "a.zip (40%)"
                                       << "transparent"
                                       << "Error: File not found"
                                       << ""
                                       << "";
    QTest::newRow("failed without error") << fileRow(8, QStringLiteral("failed")) << "a.zip (40%)"
                                          << "transparent"
                                          << "Time left: 00:01:00"
                                          << "Status: failed"
                                          << "";
    QTest::newRow("stored package") << packageRow(15, QStringLiteral("incomplete")) << "Pack (%)"
                                    << "transparent"
                                    << ""
                                    << "Status: incomplete"
                                    << "3 parts";
}

void TaskListDelegateTest::lines()
{
    QFETCH(QVariantHash, row);
    QFETCH(QString, name);
    QFETCH(QString, percentColour);
    QFETCH(QString, time);
    QFETCH(QString, status);
    QFETCH(QString, parts);

    QVERIFY(showRow(row));
    QQuickItem* item = interface->taskRow(0);
    QCOMPARE(shownText(part("nameLine")), name);
    // The colour is lost in the plain text, so it is looked for in the source, directly before the
    // opening bracket of the percentage.
    QVERIFY(
        part("nameLine")->property("text").toString().contains("<font color=\"" + percentColour + "\">("));
    QCOMPARE(shownText(part("sizeLine")), "Size: " + row.value("size").toString());
    QCOMPARE(shownText(part("hostLine")), QStringLiteral("Host: example.org"));
    QCOMPARE(shownText(part("timeLine")), time);
    QCOMPARE(part("statusLine")->isVisible(), !status.isEmpty());
    if (!status.isEmpty())
        QCOMPARE(shownText(part("statusLine")), status);
    // A row with an error message gives the message the status line's room.
    const qreal timeLineEnd = part("timeLine")->x() + part("timeLine")->width();
    // Beside a status line the time line stops at the middle of the row. Without one it runs on to
    // 50 before the right edge.
    QCOMPARE(timeLineEnd, status.isEmpty() ? item->width() - 50 : item->width() / 2);
    const bool errorShown = time.startsWith(QLatin1String("Error"));
    // Red is tied to the error text: a time or a date must not carry it.
    QCOMPARE(part("timeLine")->property("text").toString().contains(QLatin1String("<font color=\"red\">")),
             errorShown);
    QQuickItem* badge = part("partsBadge");
    QCOMPARE(badge->isVisible(), !parts.isEmpty());
    if (!parts.isEmpty())
        QCOMPARE(badge->childItems().first()->property("text").toString(), parts);
}

void TaskListDelegateTest::buttonsSendRowSignals_data()
{
    QTest::addColumn<QVariantHash>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("sent");

    QTest::newRow("start a file") << fileRow(3) << "startButton"
                                  << "startTaskSignal(11)";
    QTest::newRow("stop a file") << fileRow(12) << "stopButton"
                                 << "stopTaskSignal(11)";
    QTest::newRow("restart a file") << fileRow(8) << "restartButton"
                                    << "restartTaskSignal(11)";
    // The remove signals carry the row's index besides the id, and the index is 1 as the row comes
    // second. The other signals carry the id alone.
    QTest::newRow("remove a file") << fileRow(0) << "removeButton"
                                   << "removeTaskSignal(11, 1)";
    QTest::newRow("start a package") << packageRow(15, QStringLiteral("incomplete")) << "startButton"
                                     << "startPackageSignal(7)";
    QTest::newRow("stop a package") << packageRow(QVariant(), QStringLiteral("downloading")) << "stopButton"
                                    << "stopPackageSignal(7)";
    // State 9 is one of those that offer a restart, and it does so for a package as well.
    QTest::newRow("restart a package") << packageRow(9, QString()) << "restartButton"
                                       << "restartPackageSignal(7)";
    QTest::newRow("remove a package") << packageRow(15, QStringLiteral("finished")) << "removeButton"
                                      << "removePackageSignal(7, 1)";
}

void TaskListDelegateTest::buttonsSendRowSignals()
{
    QFETCH(QVariantHash, row);
    QFETCH(QString, button);
    QFETCH(QString, sent);

    // The row under test is the list's second, so that its index shows.
    QVariantHash first = fileRow(0);
    first.insert(QStringLiteral("fileId"), 3);
    QVERIFY(showRow(first));
    QVERIFY(showRow(row));
    interface->click(part(qPrintable(button), 1));
    QCOMPARE(interface->takeSignals(), QStringList{sent});
}

void TaskListDelegateTest::rightClickOnlyOnFileRows()
{
    QVERIFY(showRow(fileRow(12)));
    QVERIFY(showRow(packageRow(15, QStringLiteral("incomplete"))));
    QQuickItem* list = interface->item(QStringLiteral("listView"));

    interface->click(interface->taskRow(0), Qt::RightButton, QPointF(200, 30));
    // The signal reports the point in the list's coordinates, so the same point of the row is
    // mapped there to build the expected text.
    const QPointF inList = interface->taskRow(0)->mapToItem(list, QPointF(200, 30));
    QCOMPARE(interface->takeSignals(),
             QStringList{QStringLiteral("itemRightClicked(0, %1, %2)").arg(inList.x()).arg(inList.y())});

    // A package row has to stay silent, although the click goes to the same place in it.
    interface->click(interface->taskRow(1), Qt::RightButton, QPointF(200, 30));
    QCOMPARE(interface->takeSignals(), QStringList());
}

void TaskListDelegateTest::doubleClickSendsIndex()
{
    QVERIFY(showRow(fileRow(0)));
    QVERIFY(showRow(packageRow(15, QStringLiteral("finished"))));

    // The second row is clicked first, so that the indexes come in an order that merely counting
    // the clicks would not give.
    interface->doubleClick(interface->taskRow(1), QPointF(200, 30));
    interface->doubleClick(interface->taskRow(0), QPointF(200, 30));
    QCOMPARE(interface->takeSignals(),
             (QStringList{QStringLiteral("itemDoubleClicked(1)"), QStringLiteral("itemDoubleClicked(0)")}));
}

void TaskListDelegateTest::longTextsEndBeforeTheButtons_data()
{
    QTest::addColumn<QVariantHash>("row");
    QTest::addColumn<QString>("line");
    // Where the line's room ends: at the buttons, or at the host line beside it.
    QTest::addColumn<bool>("endsAtButtons");

    // State 8 with an error has a long time line and no status line, so its error text may run up
    // to the buttons.
    QVariantHash failed = fileRow(8, QStringLiteral("failed"));
    failed.insert(QStringLiteral("errorMsg"), QStringLiteral("File not found"));
    QVariantHash captcha = fileRow(12);
    captcha.insert(QStringLiteral("fileCaptcha"), true);
    const QVariantHash package = packageRow(15, QStringLiteral("incomplete"));

    QTest::newRow("file name") << withLong(failed, "taskName") << "nameLine" << true;
    QTest::newRow("downloading file name") << withLong(fileRow(12), "taskName") << "nameLine" << true;
    QTest::newRow("package name") << withLong(package, "taskName") << "nameLine" << true;
    QTest::newRow("error") << withLong(failed, "errorMsg") << "timeLine" << true;
    QTest::newRow("host") << withLong(fileRow(12), "host") << "hostLine" << true;
    QTest::newRow("host with a captcha") << withLong(captcha, "host") << "hostLine" << true;
    QTest::newRow("speed") << withLong(fileRow(12), "speed") << "statusLine" << true;
    QTest::newRow("status") << withLong(fileRow(3), "taskStatusMessage") << "statusLine" << true;
    QTest::newRow("package's host") << withLong(package, "host") << "hostLine" << true;
    // These three lines stand to the left of the host line and have to stop where it begins, well
    // before the buttons.
    QTest::newRow("size") << withLong(fileRow(12), "size") << "sizeLine" << false;
    QTest::newRow("time left") << withLong(fileRow(12), "timeLeft") << "timeLine" << false;
    QTest::newRow("date") << withLong(fileRow(0), "taskDate") << "timeLine" << false;
}

// A text wider than its room ends with an ellipsis where the room ends: before
// the row's buttons, which still take their clicks, or before the next line.
void TaskListDelegateTest::longTextsEndBeforeTheButtons()
{
    QFETCH(QVariantHash, row);
    QFETCH(QString, line);
    QFETCH(bool, endsAtButtons);

    QVERIFY(showRow(row));
    QList<QQuickItem*> buttons;
    // Begins at the right edge and moves left to the nearest edge of each visible button, so it
    // ends up at the leftmost of them. Hidden buttons take no room and are passed over.
    qreal buttonsStart = interface->taskRow(0)->width();
    for (const char* name : {"startButton", "stopButton", "restartButton", "removeButton"}) {
        if (part(name)->isVisible()) {
            buttons << part(name);
            buttonsStart = qMin(buttonsStart, part(name)->x());
        }
    }

    const QQuickItem* text = part(qPrintable(line));
    // contentWidth is the width of the text as drawn, which tells where the letters end; the
    // item's own width could be larger.
    const qreal textEnd = text->x() + text->property("contentWidth").toReal();
    // Without this check, a text that happened to be short would pass the comparison below and
    // prove nothing.
    QVERIFY2(text->property("truncated").toBool(), "the text is not elided");
    const qreal roomEnd = endsAtButtons ? buttonsStart : part("hostLine")->x();
    QVERIFY2(textEnd <= roomEnd,
             qPrintable(QStringLiteral("the text ends at %1, past %2").arg(textEnd).arg(roomEnd)));
    // The captcha sign has to fit into the gap between the end of the host text and the buttons,
    // covering neither.
    const QQuickItem* warning = part("captchaWarning");
    if (warning->isVisible()) {
        QVERIFY(warning->x() >= textEnd);
        QVERIFY(warning->x() + warning->width() <= buttonsStart);
    }

    // Clicks every visible button to show that the long text lies over none of them. Each click
    // has to give one signal that begins with the button's name, as restartButton gives
    // restartTaskSignal. objectName returns a copy, so cutting "Button" off does not rename the
    // item.
    for (QQuickItem* button : buttons) {
        interface->click(button);
        const QStringList sent = interface->takeSignals();
        QCOMPARE(sent.size(), 1);
        QVERIFY2(sent.first().startsWith(button->objectName().remove(QLatin1String("Button"))),
                 qPrintable(sent.first()));
    }
}

void TaskListDelegateTest::engineTextStaysText_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("prefix");

    // The prefix is the label that the row itself puts before the text. The name line has none.
    QTest::newRow("name") << "taskName"
                          << "nameLine"
                          << "";
    QTest::newRow("host") << "host"
                          << "hostLine"
                          << "Host: ";
    QTest::newRow("error") << "errorMsg"
                           << "timeLine"
                           << "Error: ";
    QTest::newRow("status") << "taskStatusMessage"
                            << "statusLine"
                            << "Status: ";
    QTest::newRow("size") << "size"
                          << "sizeLine"
                          << "Size: ";
}

// Text from the engine or a hoster that holds markup shows its characters.
void TaskListDelegateTest::engineTextStaysText()
{
    QFETCH(QString, role);
    QFETCH(QString, line);
    QFETCH(QString, prefix);

    // Holds a tag, a link, an entity and an image, each of which would vanish or change if the
    // line took the text for markup.
    const QString markup = QStringLiteral(
        "<b>x</b> <a href=\"http://evil.example\">y</a> &amp; <img src=\"z\">");
    QVariantHash row = fileRow(8);
    row.insert(role, markup);
    // Each of these rows has an error message, be it the markup or a short text. The check reads
    // the text property directly, so a line counts even if the row does not show it.
    if (role != QLatin1String("errorMsg"))
        row.insert(QStringLiteral("errorMsg"), QStringLiteral("e"));
    QVERIFY(showRow(row));
    const QString html = part(qPrintable(line))->property("text").toString();
    // Compared from the start only, because the name line goes on with its percentage after the
    // name.
    QVERIFY2(shownText(part(qPrintable(line))).startsWith(prefix + markup), qPrintable(html));
    QStringList expectedFormats;
    // The label's bold type is the only formatting allowed: "Host: " is expected as "bold:Host:",
    // and for the name nothing at all. A further entry would mean that the inserted tags took
    // effect.
    if (!prefix.isEmpty())
        expectedFormats << QStringLiteral("bold:") + prefix.trimmed();
    QCOMPARE(formatsOf(html), expectedFormats);
}

// The handler leaves a role unset when a row has no value for it.
void TaskListDelegateTest::rowWithoutRolesShowsNothing()
{
    QVERIFY(showRow({}));
    QCOMPARE(shownText(part("nameLine")), QStringLiteral("(%)"));
    QCOMPARE(shownText(part("sizeLine")), QStringLiteral("Size: "));
    QCOMPARE(shownText(part("timeLine")), QStringLiteral("Time left: "));
    QCOMPARE(shownText(part("statusLine")), QStringLiteral("Status: "));
    QVERIFY(!part("progressBar")->isVisible());
    QVERIFY(!part("captchaWarning")->isVisible());
    QVERIFY(!part("partsBadge")->isVisible());
    interface->click(part("removeButton"));
    // A missing file id is sent as -1, and without a filesCount the row counts as a file, so the
    // task signal is sent and not the package one.
    QCOMPARE(interface->takeSignals(), QStringList{QStringLiteral("removeTaskSignal(-1, 0)")});
    // The provider is asked exactly once, without a path, so a missing icon role does not turn
    // into some placeholder text.
    QCOMPARE(iconIds, QStringList{QString()});
}

void TaskListDelegateTest::removedRowFoldsAway()
{
    QVERIFY(showRow(fileRow(0)));
    QVERIFY(showRow(fileRow(3)));
    // Turns null when the row's item is destroyed, which is how the test learns that the fold is
    // over.
    QPointer<QQuickItem> removed = interface->taskRow(0);
    QQuickItem* next = interface->taskRow(1);
    QList<qreal> heights;
    // Collects the heights during the fold, because the item itself can no longer be asked once it
    // is gone.
    connect(removed, &QQuickItem::heightChanged, this, [&] { heights << removed->height(); });

    interface->tasks().removeRow(0);
    // The row stays in place while it folds; the next row waits below it.
    QVERIFY(removed);
    // The row above still has its full height of 100 right after the removal, so the next row has
    // not moved yet.
    QCOMPARE(next->y(), 100.0);
    QTRY_VERIFY(!removed);
    QVERIFY(!heights.isEmpty());
    // The fold has to run down to zero before the item goes; a row destroyed halfway would end on
    // a larger height.
    QCOMPARE(heights.last(), 0.0);
    QTRY_COMPARE(next->y(), 0.0);
    // The next row has moved up to index 0 as the same item, not as a new one made in its place.
    QCOMPARE(interface->taskRow(0), next);
}

void TaskListDelegateTest::buttonToolTips_data()
{
    QTest::addColumn<QVariantHash>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("toolTip");

    // The tooltips are items of the interface and not of the row, so they are named here and
    // looked up apart from the buttons.
    QTest::newRow("start") << fileRow(3) << "startButton"
                           << "startButtonToolTip";
    QTest::newRow("stop") << fileRow(12) << "stopButton"
                          << "stopButtonToolTip";
    QTest::newRow("restart") << fileRow(8) << "restartButton"
                             << "startStopButtonToolTip";
    QTest::newRow("remove") << fileRow(0) << "removeButton"
                            << "deleteButtonToolTip";
}

// A row's button tooltip stands at the pointer, moved by (-7, -15), in the
// list's coordinates below the top bar; leaving or pressing the button hides it.
void TaskListDelegateTest::buttonToolTips()
{
    QFETCH(QVariantHash, row);
    QFETCH(QString, button);
    QFETCH(QString, toolTip);

    QVERIFY(showRow(fileRow(0)));
    // The button belongs to the second row, so the row's own place in the list enters into the
    // expected position.
    QVERIFY(showRow(row));
    QQuickItem* target = part(qPrintable(button), 1);
    QQuickItem* tip = interface->item(toolTip);
    QQuickItem* box = LoadedInterface::child(tip, QStringLiteral("toolTipBox"));

    interface->moveTo(target, QPointF(20, 20));
    // The pointer at (20, 20) moved by (-7, -15) gives (13, 5), mapped from the button to the
    // list. The 50 added to y is the height of the top bar.
    const QPointF expected = target->mapToItem(interface->item(QStringLiteral("listView")), QPointF(13, 5))
                             + QPointF(0, 50);
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(QPoint(box->x(), box->y()), expected.toPoint());

    interface->moveTo(interface->taskRow(1), QPointF(200, 30));
    QVERIFY(!box->isVisible());
    interface->moveTo(target, QPointF(20, 20));
    // Reads the request for the tooltip rather than the box, since the request is there at once
    // while the box may take a moment to appear.
    QVERIFY(tip->property("showToolTip").toBool());
    // Press and release are sent apart, so that the check between them shows the press alone
    // taking the tooltip away.
    QTest::mousePress(interface->handle(), Qt::LeftButton, {}, interface->windowPoint(target));
    QVERIFY(!tip->property("showToolTip").toBool());
    QTest::mouseRelease(interface->handle(), Qt::LeftButton, {}, interface->windowPoint(target));
}

void TaskListDelegateTest::captchaWarning()
{
    QVariantHash row = fileRow(12);
    row.insert(QStringLiteral("fileCaptcha"), true);
    QVERIFY(showRow(row));
    // The second row differs only in its captcha role, so the sign's absence there is owed to that
    // role.
    QVERIFY(showRow(fileRow(12)));
    QQuickItem* warning = part("captchaWarning");
    QVERIFY(warning->isVisible());
    QVERIFY(!part("captchaWarning", 1)->isVisible());
    // Beside the host line, by the length of its source text.
    QCOMPARE(warning->x(), part("hostLine")->x() + QStringLiteral("<b>Host:</b> example.org").size() * 5);

    QQuickItem* box = LoadedInterface::child(interface->item(QStringLiteral("captchaToolTip")),
                                             QStringLiteral("toolTipBox"));
    interface->moveTo(warning, QPointF(6, 6));
    QTRY_VERIFY(box->isVisible());
    const QPointF expected =
        warning->mapToItem(interface->item(QStringLiteral("listView")), QPointF(-44, -34)) + QPointF(0, 50);
    QCOMPARE(QPoint(box->x(), box->y()), expected.toPoint());

    // Its clicks belong to the row.
    interface->doubleClick(warning, QPointF(6, 6));
    QCOMPARE(interface->takeSignals(), QStringList{QStringLiteral("itemDoubleClicked(0)")});
}

void TaskListDelegateTest::iconPathReachesProviderWhole()
{
    // Holds characters that mean something in a URL: # begins a fragment, ? a query, and %41 would
    // be decoded to A. A row that put the path into the image address as it stands would lose or
    // change parts of it.
    const QString path = QStringLiteral("/downloads/Pack #2/a?b%41 c.zip");
    QVariantHash row = fileRow(12);
    row.insert(QStringLiteral("icon"), path);
    QVERIFY(showRow(row));
    QTRY_VERIFY(!iconIds.isEmpty());
    // The id arrives percent-encoded, so it is decoded once and has to give back the path with its
    // literal %41. Only the latest request counts.
    QCOMPARE(QUrl::fromPercentEncoding(iconIds.last().toUtf8()), path);
}

VF_TEST_MAIN(TaskListDelegateTest)
#include "TaskListDelegateTest.moc"
