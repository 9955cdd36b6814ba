import QtQuick

// The settings page. It shows the program's settings and sends every change
// through the root's signals, but only once start-up is complete
// (initComplete), so that values the program writes here are not sent back.
// A typed folder or number is sent when its edit ends (Return, or the focus
// leaving the field), never half-typed.
Item {
    id: settingsRectangle

    property string webinterfaceLink: ""
    property bool webinterfaceSettingInProgess: false
    // The download folder as the page last sent it or heard it is in effect.
    property string destDirInEffect: initConfigDestDir
    // Why the last folder sent was not taken; empty when it was.
    property string destDirRefusal: ""
    // The global web-interface box was to be unticked before the page had its
    // start values: done once it has them, so that the untick is sent and the
    // box does not lose the value it shows.
    property bool webinterfaceUntickPending: false
    readonly property bool started: initComplete

    width: 572

    onStartedChanged: {
        if (started && webinterfaceUntickPending) {
            webinterfaceUntickPending = false
            webinterfaceGlobalBox.checkedState = false
        }
    }

    function setDestDirText(path) {
        destDirField.text = path
        destDirInEffect = path
        if (initComplete)
            sendDestDir(path)
    }

    function commitDestDir() {
        if (initComplete && destDirField.text !== destDirInEffect)
            sendDestDir(destDirField.text)
    }

    function sendDestDir(path) {
        destDirInEffect = path
        destDirRefusal = ""
        topParentRectangle.configDestDir(path)
    }

    function showDestDirNotApplied(reason, folderInEffect) {
        destDirRefusal = reason
        destDirInEffect = folderInEffect
        destDirField.text = folderInEffect
    }

    function disableWebinterfaceGlobal() {
        if (initComplete)
            webinterfaceGlobalBox.checkedState = false
        else
            webinterfaceUntickPending = true
    }

    function showToolTip(toolTip, item, x, y) {
        var at = item.mapToItem(settingsRectangle, x + 15, y + 5)
        toolTip.xPos = at.x
        toolTip.yPos = at.y
        toolTip.showToolTip = true
    }

    // The page's buttons: a grey button covered by its images.
    component PageButton: Button {
        id: pageButton

        property alias imageName: image.imageName
        signal clicked()
        signal entered(real x, real y)
        signal exited()

        buttonText: ""

        ImageButton {
            id: image
            anchors.fill: parent
            normalSuffix: "_normal"
            onClicked: pageButton.clicked()
            onEntered: (x, y) => pageButton.entered(x, y)
            onExited: pageButton.exited()
        }
    }

    // Clicks on empty parts of the page go nowhere.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
    }

    GradientPanel {
        id: topBand
        width: parent.width
        height: 150
    }
    GradientPanel {
        id: middleBand
        anchors.top: topBand.bottom
        width: parent.width
        height: 125
    }
    GradientPanel {
        anchors.top: middleBand.bottom
        anchors.bottom: parent.bottom
        width: parent.width
    }
    Rectangle {
        anchors.top: topBand.bottom
        width: parent.width
        height: 1
        color: "#b4b4b4"
    }
    Rectangle {
        anchors.top: middleBand.bottom
        width: parent.width
        height: 1
        color: "#b4b4b4"
    }

    Image {
        x: 30
        y: 20
        source: "preferences.png"
    }

    Text {
        id: destDirLabel
        objectName: "destDirLabel"
        x: 45
        y: 120
        height: 15
        verticalAlignment: Text.AlignVCenter
        text: qsTr("Save files to:")
        color: "black"
        font.family: topParentRectangle.appFontFamily
        font.pixelSize: 12

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onEntered: settingsRectangle.showToolTip(destDirTextToolTip, parent, mouseX, mouseY)
            onExited: destDirTextToolTip.showToolTip = false
        }
    }

    Image {
        id: destDirFieldBox
        anchors.left: destDirLabel.right
        anchors.leftMargin: 10
        anchors.verticalCenter: destDirLabel.verticalCenter
        width: 236
        height: 25
        source: destDirField.cursorVisible ? "input_large_focus.png" : "input_large.png"

        TextInput {
            id: destDirField
            objectName: "destDirField"
            anchors.fill: parent
            anchors.topMargin: 5
            anchors.leftMargin: 10
            anchors.rightMargin: 5
            anchors.bottomMargin: 5
            clip: true
            verticalAlignment: TextInput.AlignVCenter
            color: "black"
            selectByMouse: true
            font.family: topParentRectangle.appFontFamily
            font.pixelSize: 12
            text: initConfigDestDir
            Keys.onReturnPressed: settingsRectangle.commitDestDir()
            Keys.onEnterPressed: settingsRectangle.commitDestDir()
            onActiveFocusChanged: {
                if (!activeFocus)
                    settingsRectangle.commitDestDir()
            }
        }
    }

    // Above the field: below it the page has no room before the band's edge.
    Text {
        objectName: "destDirRefusal"
        anchors.left: destDirFieldBox.left
        anchors.leftMargin: 10
        anchors.bottom: destDirFieldBox.top
        anchors.bottomMargin: 3
        width: settingsRectangle.width - x - 20
        visible: settingsRectangle.destDirRefusal !== ""
        text: qsTr("Not applied: %1").arg(settingsRectangle.destDirRefusal)
        elide: Text.ElideMiddle
        color: "#c00000"
        font.family: topParentRectangle.appFontFamily
        font.pixelSize: 11
    }

    PageButton {
        id: browseButton
        objectName: "browseButton"
        x: destDirLabel.x + destDirLabel.width + 10 + 236 + 10
        anchors.verticalCenter: destDirLabel.verticalCenter
        width: 78
        height: 26
        imageName: "browse"
        onClicked: topParentRectangle.browseButtonClicked(destDirField.text)
        onEntered: (x, y) => settingsRectangle.showToolTip(browseButtonToolTip, browseButton, x, y)
        onExited: browseButtonToolTip.showToolTip = false
    }

    IntInput {
        id: bandwidthLimitInput
        objectName: "bandwidthLimitInput"
        x: 45
        anchors.top: destDirLabel.bottom
        anchors.topMargin: 30
        height: 20
        labelText: qsTr("Max download speed in kB/s (0 - no limit):")
        validatorMax: 1024 * 1024
        initInputValue: initConfigBandwidthLimit
        onInputValueChanged: {
            if (initComplete)
                topParentRectangle.configBandwidthLimit(inputValue)
        }
    }

    IntInput {
        id: maxThreadsInput
        objectName: "maxThreadsInput"
        x: 45
        anchors.top: bandwidthLimitInput.bottom
        anchors.topMargin: 20
        height: 20
        labelText: qsTr("Maximum threads per file:")
        validatorMax: 100
        initInputValue: initConfigMaxThreadsPerFile
        onInputValueChanged: {
            if (initComplete)
                topParentRectangle.configMaxThreadsPerFile(inputValue)
        }
    }

    IntInput {
        id: maxSimDownloadsInput
        objectName: "maxSimDownloadsInput"
        x: 45
        anchors.top: maxThreadsInput.bottom
        anchors.topMargin: 20
        height: 20
        labelText: qsTr("Maximum parallel downloads:")
        validatorMax: 100
        initInputValue: initConfigMaxSimDownloads
        onInputValueChanged: {
            if (initComplete)
                topParentRectangle.configMaxSimDownloads(inputValue)
        }
    }

    Checkbox {
        id: clipboardBox
        objectName: "clipboardBox"
        x: 30
        anchors.top: maxSimDownloadsInput.bottom
        anchors.topMargin: 30
        description: qsTr("Clipboard monitoring")
        checkedState: initConfigClipBoardMonitoring
        toolTip: clipboardToolTip
        onCheckedStateChanged: {
            if (initComplete)
                topParentRectangle.configClipboardMonitoring(checkedState)
        }
    }

    Checkbox {
        id: captchaBox
        objectName: "captchaBox"
        x: 30
        anchors.top: clipboardBox.bottom
        anchors.topMargin: 20
        description: qsTr("Handle captcha tasks")
        checkedState: initConfigCaptchaTaskHandling
        toolTip: captchaHandlingToolTip
        onCheckedStateChanged: {
            if (initComplete)
                topParentRectangle.configHandleCaptchaTask(checkedState)
        }
    }

    Checkbox {
        id: autoUpdateBox
        objectName: "autoUpdateBox"
        x: 30
        anchors.top: captchaBox.bottom
        anchors.topMargin: 20
        description: qsTr("Automatically check and download updates")
        checkedState: initConfigAutoUpdateCheck
        toolTip: autoUpdateToolTip
        onCheckedStateChanged: {
            if (initComplete)
                topParentRectangle.configAutoUpdate(checkedState)
        }
    }

    PageButton {
        id: checkUpdateButton
        objectName: "checkUpdateButton"
        x: autoUpdateBox.x + 300
        anchors.verticalCenter: autoUpdateBox.verticalCenter
        width: 98
        height: 26
        imageName: "check"
        onClicked: topParentRectangle.checkForUpdate()
    }

    Checkbox {
        id: webinterfaceGlobalBox
        objectName: "webinterfaceGlobalBox"
        x: 30
        anchors.top: autoUpdateBox.bottom
        anchors.topMargin: 20
        description: qsTr("Web interface accessible globally")
        checkedState: initConfigWebinterfaceGlobal
        inProgress: settingsRectangle.webinterfaceSettingInProgess
        toolTip: webinterfaceGlobalToolTip
        onCheckedStateChanged: {
            if (!initComplete)
                return
            settingsRectangle.webinterfaceSettingInProgess = true
            topParentRectangle.configWebinterfaceGlobal(checkedState)
        }
    }

    PageButton {
        id: vesperflyRemoteButton
        objectName: "vesperflyRemoteButton"
        x: webinterfaceGlobalBox.x + 240
        anchors.verticalCenter: webinterfaceGlobalBox.verticalCenter
        width: 158
        height: 26
        visible: settingsRectangle.webinterfaceLink !== "" && !settingsRectangle.webinterfaceSettingInProgess
                 && webinterfaceGlobalBox.checkedState
        imageName: "remote"
        onClicked: topParentRectangle.linkActivated(settingsRectangle.webinterfaceLink)
    }

    Checkbox {
        id: autostartBox
        objectName: "autostartBox"
        x: 30
        anchors.top: webinterfaceGlobalBox.bottom
        anchors.topMargin: 20
        description: qsTr("Run at system startup")
        checkedState: initConfigAutostart
        toolTip: autostartToolTip
        onCheckedStateChanged: {
            if (initComplete)
                topParentRectangle.configAutostart(checkedState)
        }
    }

    Checkbox {
        id: browserIntegrationBox
        objectName: "browserIntegrationBox"
        x: 30
        anchors.top: autostartBox.bottom
        anchors.topMargin: 20
        description: qsTr("Vesperfly webbrowser integration (browser restart needed)")
        checkedState: initConfigBrowserIntegration
        toolTip: browserIntegrationToolTip
        onCheckedStateChanged: {
            if (initComplete)
                topParentRectangle.configBrowserIntegration(checkedState)
        }
    }

    // A press anywhere on the page outside the field being edited ends its edit,
    // as a user leaving the field expects; the press itself goes on to what lies
    // below.
    MouseArea {
        anchors.fill: parent
        z: 100
        onPressed: (mouse) => {
            const focused = settingsRectangle.Window.activeFocusItem
            if (focused && !focused.contains(focused.mapFromItem(settingsRectangle, mouse.x, mouse.y)))
                settingsRectangle.forceActiveFocus()
            mouse.accepted = false
        }
    }

    ToolTip {
        id: destDirTextToolTip
        objectName: "destDirTextToolTip"
        toolTip: "Path to directory, where all files are downloaded"
    }
    ToolTip {
        id: browseButtonToolTip
        objectName: "browseButtonToolTip"
        toolTip: "Browse directory with system file browser"
    }
    ToolTip {
        id: clipboardToolTip
        toolTip: "Automatically detects links in system clipboard and opens \"Add\" files dialog"
    }
    ToolTip {
        id: captchaHandlingToolTip
        toolTip: "Captcha task are handled if ON"
    }
    ToolTip {
        id: autoUpdateToolTip
        toolTip: "Checks for application update and install when available"
    }
    ToolTip {
        id: webinterfaceGlobalToolTip
        toolTip: "Enables remote access to Vesperfly"
    }
    ToolTip {
        id: autostartToolTip
        toolTip: "Start when system starts"
    }
    ToolTip {
        id: browserIntegrationToolTip
        toolTip: "when \"ON\" all download links from your webbrowser are handled by Vesperfly"
    }
}
