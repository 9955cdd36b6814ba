/*
 * Drives the settings page with simulated clicks and keys, and checks what it shows and what it
 * sends, recorded as text such as configBandwidthLimit(7). A test gets a fresh interface from
 * init, calls open to load it and slide to the page, and sets the context value initComplete where
 * start-up must be over, because settings go out only from then on. Input goes through click, type
 * and pressReturn; the program's answers are played by calling functions on the root object.
 * takeSignals empties its record, so a check sees only what came since the last one.
 */
#include "FastAnimations.h"
#include "LoadedInterface.h"
#include "TestEnvironment.h"
#include "ui/QmlMainWindow.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>

namespace {

// Used both as the argument of setWebinterfaceLink and inside the expected linkActivated text, so
// the two match only when the page hands the address on unchanged.
const QString webInterface = QStringLiteral("http://203.0.113.7:52513");

} // namespace

class SettingsMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingSentOnlyAfterStartUp_data();
    void settingSentOnlyAfterStartUp();
    void buttonsSendAtAnyTime_data();
    void buttonsSendAtAnyTime();
    void editIsSentWhenItEnds_data();
    void editIsSentWhenItEnds();
    void refusedFolderReturnsToTheOneInEffect();
    void updateDestinationDirectory();
    void boxFollowsContextUntilClicked();
    void numberFieldKeepsItsBounds_data();
    void numberFieldKeepsItsBounds();
    void busyWebInterfaceBox();
    void emptyLinkUnticksWebInterfaceBox();
    void emptyLinkBeforeStartValuesWaitsForThem();
    void autostartBoxNamesNoSystem();
    void pageToolTips_data();
    void pageToolTips();

private:
    // False when the interface does not load or the slide does not finish in time, so callers wrap
    // it in QVERIFY and go no further. The context holds start values that are in place from
    // loading on.
    bool open(const QVariantHash& context = {});
    QQuickItem* control(const QString& name) const;
    QQuickItem* field(const QString& control) const;
    void click(const QString& name, const QString& part = QString()) const;
    void type(const QString& control, const QString& keys) const;
    void pressReturn() const;
    bool busy() const;

    // Lives for the whole run of the class, while the interface below is made anew around every
    // test function.
    std::unique_ptr<FastAnimations> animations;
    std::unique_ptr<LoadedInterface> interface;
};

// Every test first slides to the settings page; the slide is tested with the
// page strip.
void SettingsMenuTest::initTestCase()
{
    animations = std::make_unique<FastAnimations>(10);
}

void SettingsMenuTest::cleanupTestCase()
{
    animations.reset();
}

void SettingsMenuTest::init()
{
    // A new interface per test keeps context values, ticked boxes and recorded signals of one test
    // out of the next.
    interface = std::make_unique<LoadedInterface>();
}

void SettingsMenuTest::cleanup()
{
    interface.reset();
}

// Loads the interface with start-up still running, as main does, and opens the
// settings page.
bool SettingsMenuTest::open(const QVariantHash& context)
{
    if (!interface->load(context))
        return false;
    // The click only starts the slide. The label standing at x 572 is taken as its end; a test
    // that went on earlier would aim at controls that are still moving.
    interface->click(interface->item(QStringLiteral("preferencesLabel")));
    return QTest::qWaitFor(
        [this] { return interface->item(QStringLiteral("preferencesLabel"))->x() == 572; });
}

QQuickItem* SettingsMenuTest::control(const QString& name) const
{
    return interface->item(name);
}

// The text field of a number field, or the destination field itself.
QQuickItem* SettingsMenuTest::field(const QString& control) const
{
    // A number field is a compound control whose editable part is a child named "field". The
    // destination field is itself the editable item, so it is returned as found.
    QQuickItem* item = interface->item(control);
    return control == QLatin1String("destDirField") ? item
                                                    : LoadedInterface::child(item, QStringLiteral("field"));
}

void SettingsMenuTest::click(const QString& name, const QString& part) const
{
    // With no part named, the click goes to the control itself. The boxes are clicked on their
    // child "switchImage" instead, the part that toggles them.
    QQuickItem* item = control(name);
    interface->click(part.isEmpty() ? item : LoadedInterface::child(item, part));
}

// Types into a field after selecting what it holds, so that the keys replace it.
void SettingsMenuTest::type(const QString& control, const QString& keys) const
{
    // The order matters: the click gives the field the focus, Ctrl+A then selects its content, and
    // the first key that the field accepts replaces the selection. Keys that it refuses leave the
    // old text standing, which the "letters" row of the number field test relies on.
    interface->click(field(control));
    QTest::keyClick(interface->window().view(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(interface->window().view(), keys);
}

void SettingsMenuTest::pressReturn() const
{
    QTest::keyClick(interface->window().view(), Qt::Key_Return);
}

bool SettingsMenuTest::busy() const
{
    // The property is looked up by its string at run time, so the spelling has to match the
    // page's. A name that matches nothing yields an invalid QVariant, which reads as false, the
    // same as not busy.
    return control(QStringLiteral("settingsMenu"))->property("webinterfaceSettingInProgess").toBool();
}

void SettingsMenuTest::settingSentOnlyAfterStartUp_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("sent");

    // Each entry becomes two rows, one that expects silence and one that expects the signal. The
    // value sent by a box is the opposite of its state after loading: captchaBox sends false
    // because it starts ticked, clipboardBox sends true because it starts unticked.
    const struct
    {
        const char* name;
        const char* keys; // nothing: a click on the box's switch
        const char* sent;
    } controls[] = {
        {"clipboardBox", "", "configClipboardMonitoring(true)"},
        {"captchaBox", "", "configHandleCaptchaTask(false)"},
        {"autoUpdateBox", "", "configAutoUpdate(false)"},
        {"webinterfaceGlobalBox", "", "configWebinterfaceGlobal(true)"},
        {"autostartBox", "", "configAutostart(true)"},
        {"browserIntegrationBox", "", "configBrowserIntegration(true)"},
        {"bandwidthLimitInput", "7", "configBandwidthLimit(7)"},
        {"maxThreadsInput", "7", "configMaxThreadsPerFile(7)"},
        {"maxSimDownloadsInput", "7", "configMaxSimDownloads(7)"},
        {"destDirField", "x", "configDestDir(\"x\")"},
    };
    for (const auto& control : controls) {
        // The empty text in the last column stands for no signal at all; the test function turns
        // it into an empty list.
        QTest::addRow("%s, during start-up", control.name) << control.name << control.keys << false << "";
        QTest::addRow("%s, after start-up", control.name)
            << control.name << control.keys << true << control.sent;
    }
}

void SettingsMenuTest::settingSentOnlyAfterStartUp()
{
    QFETCH(QString, name);
    QFETCH(QString, keys);
    QFETCH(bool, complete);
    QFETCH(QString, sent);

    QVERIFY(open());
    interface->setContext(QStringLiteral("initComplete"), complete);
    // Ending start-up must not itself send the values that the page was loaded with. The call also
    // clears the record, so the final comparison holds just the result of the input below.
    QCOMPARE(interface->takeSignals(), QStringList());
    if (keys.isEmpty()) {
        click(name, QStringLiteral("switchImage"));
    } else {
        type(name, keys);
        pressReturn();
    }
    // An empty expectation has to become an empty list, since a list holding one empty string
    // would not equal the record of a page that stayed silent.
    QCOMPARE(interface->takeSignals(), sent.isEmpty() ? QStringList() : QStringList{sent});
}

void SettingsMenuTest::buttonsSendAtAnyTime_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QString>("sent");

    // Start-up holds back settings but not these buttons, so both passes of the loop expect the
    // same signal.
    for (const bool complete : {false, true}) {
        const char* when = complete ? "after start-up" : "during start-up";
        QTest::addRow("browse, %s", when)
            << "browseButton" << complete << "browseButtonClicked(\"/home/user/Dl\")";
        QTest::addRow("update check, %s", when) << "checkUpdateButton" << complete << "checkForUpdate()";
        QTest::addRow("web interface, %s", when)
            << "vesperflyRemoteButton" << complete << "linkActivated(\"" + webInterface + "\")";
    }
}

void SettingsMenuTest::buttonsSendAtAnyTime()
{
    QFETCH(QString, button);
    QFETCH(bool, complete);
    QFETCH(QString, sent);

    // The folder is what the browse button reports with its signal. The ticked web interface box
    // is needed for the remote-access button, which shows only while the box is ticked and an
    // address is known.
    QVERIFY(open({{QStringLiteral("initConfigDestDir"), QStringLiteral("/home/user/Dl")},
                  {QStringLiteral("initConfigWebinterfaceGlobal"), true}}));
    interface->setContext(QStringLiteral("initComplete"), complete);
    // Functions declared in QML with untyped parameters are seen from C++ as taking QVariant, so
    // the text has to be passed as a QVariant argument; with a QString argument the call would
    // find no match.
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceLink", Q_ARG(QVariant, webInterface));
    // The click below is sent to a place in the window and would miss a hidden button, which would
    // then look like a missing signal.
    QVERIFY(control(button)->isVisible());
    click(button);
    QCOMPARE(interface->takeSignals(), QStringList{sent});
}

void SettingsMenuTest::editIsSentWhenItEnds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<QStringList>("sent");

    // The last member names a second field to click into, so that the edited field ends its edit
    // by losing the focus rather than by a key.
    const struct
    {
        const char* name;
        const char* keys;
        const char* sent;
        const char* otherField;
    } fields[] = {
        {"destDirField", "/tmp", "configDestDir(\"/tmp\")", "maxThreadsInput"},
        {"maxSimDownloadsInput", "15", "configMaxSimDownloads(15)", "destDirField"},
    };
    for (const auto& field : fields) {
        const QStringList sent{field.sent};
        QTest::addRow("%s, Return", field.name) << field.name << field.keys << "Return" << sent;
        QTest::addRow("%s, Enter", field.name) << field.name << field.keys << "Enter" << sent;
        QTest::addRow("%s, a click on the page", field.name) << field.name << field.keys << "page" << sent;
        QTest::addRow("%s, a click into another field", field.name)
            << field.name << field.keys << field.otherField << sent;
        QTest::addRow("%s, back to the list", field.name)
            << field.name << field.keys << "preferencesLabel" << sent;
        // Empty keys tell the test function to type the text that the field already holds. The
        // edit then ends with the old value, and nothing is to be sent.
        QTest::addRow("%s, unchanged", field.name) << field.name << ""
                                                   << "Return" << QStringList();
    }
    // The click on the button first takes the focus from the field, so the setting goes out before
    // the button's own signal. That signal already carries the new folder "/tmp", not the one the
    // page started with.
    QTest::newRow("destDirField, browse")
        << "destDirField"
        << "/tmp"
        << "browseButton" << QStringList{"configDestDir(\"/tmp\")", "browseButtonClicked(\"/tmp\")"};
}

// Nothing half-typed is sent: a folder or a number goes once, when its edit ends.
void SettingsMenuTest::editIsSentWhenItEnds()
{
    QFETCH(QString, name);
    QFETCH(QString, keys);
    QFETCH(QString, ending);
    QFETCH(QStringList, sent);

    QVERIFY(open({{QStringLiteral("initConfigDestDir"), QStringLiteral("/home/user/Dl")}}));
    interface->setContext(QStringLiteral("initComplete"), true);
    // Read before typing, because the "unchanged" rows type this same text again.
    const QString before = field(name)->property("text").toString();
    type(name, keys.isEmpty() ? before : keys);
    // Checked between typing and ending, since the last comparison alone could not tell a signal
    // sent at a keystroke from one sent at the end.
    QCOMPARE(interface->takeSignals(), QStringList());

    if (ending == QLatin1String("Return")) {
        pressReturn();
    } else if (ending == QLatin1String("Enter")) {
        // Qt reports the keypad's Enter as a key of its own, apart from Return, so both need a
        // row.
        QTest::keyClick(interface->window().view(), Qt::Key_Enter);
    } else if (ending == QLatin1String("page")) {
        // The point is given in the page's own coordinates. The click has to take the focus from
        // the field although it goes to the page and not to another control.
        interface->click(control(QStringLiteral("settingsMenu")), Qt::LeftButton, QPointF(300, 530));
    } else if (ending == QLatin1String("preferencesLabel") || ending == QLatin1String("browseButton")) {
        click(ending);
    } else {
        interface->click(field(ending));
    }
    QCOMPARE(interface->takeSignals(), sent);
}

// The program answers a folder it did not take with the reason and the folder
// still in effect: the page says so under the field, which shows that folder
// again, and sends nothing back.
void SettingsMenuTest::refusedFolderReturnsToTheOneInEffect()
{
    QVERIFY(open({{QStringLiteral("initConfigDestDir"), QStringLiteral("/home/user/Dl")}}));
    interface->setContext(QStringLiteral("initComplete"), true);
    QQuickItem* refusal = control(QStringLiteral("destDirRefusal"));
    // A lookup without a match would give a null pointer, so this stops the test before the item
    // is used.
    QVERIFY(refusal);
    QVERIFY(!refusal->isVisible());

    type(QStringLiteral("destDirField"), QStringLiteral("/home/user/Films"));
    pressReturn();
    QCOMPARE(interface->takeSignals(), QStringList{"configDestDir(\"/home/user/Films\")"});
    // Plays the program's answer to the folder just sent: the reason first, then the folder still
    // in effect. The page puts "Not applied: " before the reason and restores the second value in
    // the field.
    QMetaObject::invokeMethod(interface->root(), "destinationDirectoryNotApplied",
                              Q_ARG(QVariant, QStringLiteral("\"/home/user/Films\" does not exist.")),
                              Q_ARG(QVariant, QStringLiteral("/home/user/Dl")));
    QCOMPARE(field(QStringLiteral("destDirField"))->property("text").toString(),
             QStringLiteral("/home/user/Dl"));
    QVERIFY(refusal->isVisible());
    QCOMPARE(refusal->property("text").toString(),
             QStringLiteral("Not applied: \"/home/user/Films\" does not exist."));
    // The folder in effect is not sent again, not even when the edit ends.
    pressReturn();
    QCOMPARE(interface->takeSignals(), QStringList());

    // A further edit is sent as usual, and sending it takes the old refusal away without waiting
    // for an answer.
    type(QStringLiteral("destDirField"), QStringLiteral("/home/user/Music"));
    pressReturn();
    QCOMPARE(interface->takeSignals(), QStringList{"configDestDir(\"/home/user/Music\")"});
    QVERIFY(!refusal->isVisible());
}

void SettingsMenuTest::updateDestinationDirectory()
{
    QVERIFY(open({{QStringLiteral("initConfigDestDir"), QStringLiteral("/home/user/Dl")}}));
    interface->setContext(QStringLiteral("initComplete"), true);
    // Unlike the answer to a refused folder, this call counts as a change of the setting: the page
    // writes the field and sends the new folder as well.
    QMetaObject::invokeMethod(interface->root(), "updateDestinationDirectory",
                              Q_ARG(QVariant, QStringLiteral("/media/disk/Downloads")));
    QCOMPARE(field(QStringLiteral("destDirField"))->property("text").toString(),
             QStringLiteral("/media/disk/Downloads"));
    QCOMPARE(interface->takeSignals(), QStringList{"configDestDir(\"/media/disk/Downloads\")"});

    // The page wrote the field: the context value no longer reaches it.
    interface->setContext(QStringLiteral("initConfigDestDir"), QStringLiteral("/elsewhere"));
    QCOMPARE(field(QStringLiteral("destDirField"))->property("text").toString(),
             QStringLiteral("/media/disk/Downloads"));
}

void SettingsMenuTest::boxFollowsContextUntilClicked()
{
    // Start-up stays unfinished throughout this test, so the click below changes the box but sends
    // nothing, as the last check confirms.
    QVERIFY(open());
    QQuickItem* box = control(QStringLiteral("clipboardBox"));
    // Set to true and then to false, so that the box is seen to follow in both directions before
    // the click breaks the link.
    interface->setContext(QStringLiteral("initConfigClipBoardMonitoring"), true);
    QVERIFY(box->property("checkedState").toBool());
    interface->setContext(QStringLiteral("initConfigClipBoardMonitoring"), false);
    QVERIFY(!box->property("checkedState").toBool());

    click(QStringLiteral("clipboardBox"), QStringLiteral("switchImage"));
    QVERIFY(box->property("checkedState").toBool());
    // False would untick a box that still followed the context. After the click the box keeps the
    // user's choice.
    interface->setContext(QStringLiteral("initConfigClipBoardMonitoring"), false);
    QVERIFY(box->property("checkedState").toBool());
    QCOMPARE(interface->takeSignals(), QStringList());
}

void SettingsMenuTest::numberFieldKeepsItsBounds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("sent");

    // The limit is applied key by key: 1 and 10 fit a bound of 10, 101 does not, so the last key
    // is dropped and 10 remains to be sent.
    QTest::newRow("above the bound at the last key") << "maxThreadsInput"
                                                     << "101"
                                                     << "10" << QStringList{"configMaxThreadsPerFile(10)"};
    QTest::newRow("the bound itself") << "maxSimDownloadsInput"
                                      << "100"
                                      << "100" << QStringList{"configMaxSimDownloads(100)"};
    // The first six digits make 104857, which is within the bound. The seventh would make 1048577,
    // one too many, and is refused; the next row ends in 6 and just fits.
    QTest::newRow("speed above 1048576 kB/s at the last key")
        << "bandwidthLimitInput"
        << "1048577"
        << "104857" << QStringList{"configBandwidthLimit(104857)"};
    QTest::newRow("speed at its bound") << "bandwidthLimitInput"
                                        << "1048576"
                                        << "1048576" << QStringList{"configBandwidthLimit(1048576)"};
    // The zeros are accepted while typing and dropped by the time the edit ends, so the field
    // shows the same number that is sent.
    QTest::newRow("leading zeros") << "maxThreadsInput"
                                   << "007"
                                   << "7" << QStringList{"configMaxThreadsPerFile(7)"};
    // Neither key is accepted, so the selected 2 is not replaced and the edit ends with the value
    // it began with.
    QTest::newRow("letters") << "maxThreadsInput"
                             << "a-"
                             << "2" << QStringList();
    // Not 0, which would stop every download: the value in effect comes back.
    QTest::newRow("cleared") << "maxSimDownloadsInput"
                             << "\b"
                             << "3" << QStringList();
    QTest::newRow("the value in effect") << "maxSimDownloadsInput"
                                         << "3"
                                         << "3" << QStringList();
}

void SettingsMenuTest::numberFieldKeepsItsBounds()
{
    QFETCH(QString, name);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(QStringList, sent);

    QVERIFY(open());
    interface->setContext(QStringLiteral("initComplete"), true);
    type(name, keys);
    // Nothing may go out while digits are still being typed; otherwise 100 would be sent as 1, 10
    // and 100.
    QCOMPARE(interface->takeSignals(), QStringList());
    pressReturn();
    QCOMPARE(field(name)->property("text").toString(), text);
    // The control keeps its number apart from the shown text, and the two have to agree once the
    // edit has ended, also when the text was put back.
    QCOMPARE(control(name)->property("inputValue").toInt(), text.toInt());
    QCOMPARE(interface->takeSignals(), sent);
}

void SettingsMenuTest::busyWebInterfaceBox()
{
    QVERIFY(open());
    interface->setContext(QStringLiteral("initComplete"), true);
    QQuickItem* box = control(QStringLiteral("webinterfaceGlobalBox"));
    QQuickItem* switchImage = LoadedInterface::child(box, QStringLiteral("switchImage"));
    QQuickItem* loader = LoadedInterface::child(box, QStringLiteral("loader"));
    QQuickItem* remoteButton = control(QStringLiteral("vesperflyRemoteButton"));
    // Worked out once, while the switch shows. The clicks then go to this fixed place in the
    // window, so that they also reach the box while its switch is hidden behind the busy sign.
    const QPoint switchPoint = interface->windowPoint(switchImage);

    QTest::mouseClick(interface->handle(), Qt::LeftButton, {}, switchPoint);
    QCOMPARE(interface->takeSignals(), QStringList{"configWebinterfaceGlobal(true)"});
    QVERIFY(busy());
    QVERIFY(loader->isVisible());
    QVERIFY(!switchImage->isVisible());

    // Busy, the box takes no clicks.
    QTest::mouseClick(interface->handle(), Qt::LeftButton, {}, switchPoint);
    // A click that got through would have unticked the box and sent a second setting.
    QVERIFY(box->property("checkedState").toBool());
    QCOMPARE(interface->takeSignals(), QStringList());

    // Ends the busy state without giving an address, so the box stays ticked but the remote-access
    // button remains hidden.
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceFinished");
    QVERIFY(!busy());
    QVERIFY(switchImage->isVisible());
    QVERIFY(!loader->isVisible());
    QVERIFY(box->property("checkedState").toBool());
    QVERIFY(!remoteButton->isVisible());

    // A positive check gives the remote-access button its address.
    QTest::mouseClick(interface->handle(), Qt::LeftButton, {}, switchPoint);
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceFinished");
    QTest::mouseClick(interface->handle(), Qt::LeftButton, {}, switchPoint);
    QCOMPARE(interface->takeSignals(),
             (QStringList{"configWebinterfaceGlobal(false)", "configWebinterfaceGlobal(true)"}));
    QVERIFY(busy());
    QVERIFY(!remoteButton->isVisible());
    // An address does two things at once: it ends the busy state and, the box being ticked, brings
    // up the button that opens it.
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceLink", Q_ARG(QVariant, webInterface));
    QVERIFY(!busy());
    QVERIFY(remoteButton->isVisible());
    click(QStringLiteral("vesperflyRemoteButton"));
    QCOMPARE(interface->takeSignals(), QStringList{"linkActivated(\"" + webInterface + "\")"});

    // Unticked, the box has no remote access to offer, though the address is known.
    QTest::mouseClick(interface->handle(), Qt::LeftButton, {}, switchPoint);
    QCOMPARE(interface->takeSignals(), QStringList{"configWebinterfaceGlobal(false)"});
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceFinished");
    QVERIFY(!busy());
    QVERIFY(!remoteButton->isVisible());
}

// A negative check unticks the box like the user would, which the page sends,
// and ends the busy state.
void SettingsMenuTest::emptyLinkUnticksWebInterfaceBox()
{
    // Starts with a ticked box and a known address, so that the button shows and its later absence
    // means something.
    QVERIFY(open({{QStringLiteral("initConfigWebinterfaceGlobal"), true}}));
    interface->setContext(QStringLiteral("initComplete"), true);
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceLink", Q_ARG(QVariant, webInterface));
    QVERIFY(control(QStringLiteral("vesperflyRemoteButton"))->isVisible());

    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceLink", Q_ARG(QVariant, QString()));
    QCOMPARE(interface->takeSignals(), QStringList{"configWebinterfaceGlobal(false)"});
    // No call of setWebinterfaceFinished is needed here, although unticking by a click leaves the
    // box busy until that call.
    QVERIFY(!busy());
    QVERIFY(!control(QStringLiteral("webinterfaceGlobalBox"))->property("checkedState").toBool());
    QVERIFY(!control(QStringLiteral("vesperflyRemoteButton"))->isVisible());

    // The address that stopped answering is forgotten: ticked again, the box
    // offers no button for it until a check gives an address anew.
    click(QStringLiteral("webinterfaceGlobalBox"), QStringLiteral("switchImage"));
    QCOMPARE(interface->takeSignals(), QStringList{"configWebinterfaceGlobal(true)"});
    // Finishing the change lets the box leave its busy state, yet gives no address; a page that
    // had kept the old one would show the button here.
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceFinished");
    QVERIFY(control(QStringLiteral("webinterfaceGlobalBox"))->property("checkedState").toBool());
    QVERIFY(!control(QStringLiteral("vesperflyRemoteButton"))->isVisible());
}

// The remote-access check can answer inside the start-up's engine waits, before
// the page has its start values: the untick it asks for waits for them, so that
// the box shows the state in effect until then and the untick is then sent.
void SettingsMenuTest::emptyLinkBeforeStartValuesWaitsForThem()
{
    QVERIFY(open());
    QQuickItem* box = control(QStringLiteral("webinterfaceGlobalBox"));
    // The box is not ticked yet and start-up is still running, so at this moment there is nothing
    // to untick. The page has to remember the request.
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceLink", Q_ARG(QVariant, QString()));
    // The box still follows its start value, which shows that the waiting untick has not written
    // to it.
    interface->setContext(QStringLiteral("initConfigWebinterfaceGlobal"), true);
    QVERIFY(box->property("checkedState").toBool());
    QCOMPARE(interface->takeSignals(), QStringList());

    // The end of start-up releases the untick, now against a ticked box. It is sent like a change
    // by the user and starts the busy state, which lasts until the finish is reported.
    interface->setContext(QStringLiteral("initComplete"), true);
    QCOMPARE(interface->takeSignals(), QStringList{"configWebinterfaceGlobal(false)"});
    QVERIFY(!box->property("checkedState").toBool());
    QVERIFY(busy());
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceFinished");
    QVERIFY(!busy());

    // Later writes of the start values send nothing more.
    interface->setContext(QStringLiteral("initComplete"), false);
    // A second change from false to true is what would release a request that had been kept, so
    // the silence shows that it was used up the first time.
    interface->setContext(QStringLiteral("initComplete"), true);
    QCOMPARE(interface->takeSignals(), QStringList());
}

void SettingsMenuTest::autostartBoxNamesNoSystem()
{
    QVERIFY(open());
    // The exact text is compared, so wording that mentioned one platform would fail.
    QCOMPARE(control(QStringLiteral("autostartBox"))->property("description").toString(),
             QStringLiteral("Run at system startup"));
}

void SettingsMenuTest::pageToolTips_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("text");

    // The first two targets carry their tooltip themselves. The two boxes after them carry it on
    // their description line, which the test function looks for.
    QTest::newRow("destination label") << "destDirLabel"
                                       << "Path to directory, where all files are downloaded";
    QTest::newRow("browse button") << "browseButton"
                                   << "Browse directory with system file browser";
    QTest::newRow("clipboard box")
        << "clipboardBox"
        << "Automatically detects links in system clipboard and opens \"Add\" files dialog";
    QTest::newRow("browser integration box")
        << "browserIntegrationBox"
        << "when \"ON\" all download links from your webbrowser are handled by Vesperfly";
}

// A tooltip of the page shows at the pointer moved by (15, 5), and hides when
// the pointer leaves.
void SettingsMenuTest::pageToolTips()
{
    QFETCH(QString, target);
    QFETCH(QString, text);

    QVERIFY(open());
    QQuickItem* item = control(target);
    QQuickItem* page = control(QStringLiteral("settingsMenu"));
    // The pointer has to be over the description of a box, since that is where its tooltip
    // belongs. Targets without such a child are used as they are.
    if (item->findChild<QQuickItem*>(QStringLiteral("description")))
        item = LoadedInterface::child(item, QStringLiteral("description"));
    interface->moveTo(item, QPointF(10, 8));

    QQuickItem* shown = nullptr;
    // The page holds several tooltip boxes under one object name, so the search takes the one that
    // is visible. The macro repeats the search until it finds one or time runs out, and the
    // assignment keeps the find for the checks below.
    QTRY_VERIFY(shown = [&]() -> QQuickItem* {
        for (QQuickItem* box : page->findChildren<QQuickItem*>(QStringLiteral("toolTipBox")))
            if (box->isVisible())
                return box;
        return nullptr;
    }());
    QCOMPARE(shown->childItems().first()->property("text").toString(), text);
    // The pointer stands at (10, 8) in the item, and the offset (15, 5) makes that (25, 13),
    // mapped into the page's coordinates. The comparison is in whole pixels.
    QCOMPARE(QPoint(shown->x(), shown->y()), item->mapToItem(page, QPointF(25, 13)).toPoint());

    // Hiding is checked without a wait: the tooltip has to be gone as soon as the move has been
    // handled.
    interface->moveTo(page, QPointF(300, 540));
    QVERIFY(!shown->isVisible());
}

VF_TEST_MAIN(SettingsMenuTest)
#include "SettingsMenuTest.moc"
