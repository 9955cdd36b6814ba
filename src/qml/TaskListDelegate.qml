import QtQuick
import "RowText.js" as RowText

// One row of the download list: a file, or a package of several files. What it
// shows and which button it offers follow the engine's state of the row.
Item {
    id: taskListDelegate

    property int itemHeight: 100

    readonly property real taskState: RowText.number(model.taskStatus)
    readonly property bool isPackage: RowText.number(model.filesCount) > 1
    readonly property string statusMessage: RowText.text(model.taskStatusMessage)
    readonly property bool showsError: taskState === 8 && RowText.text(model.errorMsg) !== ""
    readonly property var look: lookOf(taskState)
    readonly property real percentage: Math.max(0, Math.min(100, RowText.number(model.taskPercentage) || 0))

    width: ListView.view.width
    height: itemHeight
    clip: true

    // How each engine state shows: the progress bar's fill ("whole",
    // "percentage" or none, which hides the bar), its colour, and the button in
    // the top place. The left strip shows in the fill's colour when the bar is
    // full. Rows without a state match no state.
    function lookOf(state) {
        switch (state) {
        case 0:
        case 10:
            return { fill: "whole", colour: "lightgreen", button: "" }
        case 1:
        case 4:
        case 6:
        case 8:
        case 9:
            return { fill: "whole", colour: "red", button: "restart" }
        case 3:
            return { fill: "percentage", colour: "orange", button: "start" }
        case 5:
        case 7:
        case 12:
        case 13:
            return { fill: "percentage", colour: "orange", button: "stop" }
        case 14:
            return { fill: "", colour: "", button: "restart" }
        default:
            return { fill: "", colour: "", button: "" }
        }
    }

    function timeText() {
        if (taskState === 0)
            return "<b>Date:</b> " + RowText.escaped(model.taskDate)
        if (taskState === 5)
            return "<b>Time to wait:</b> " + RowText.escaped(model.timeWait)
        if (taskState === 15 && isPackage)
            return ""
        if (showsError)
            return "<font color=\"red\"><b>Error:</b> " + RowText.escaped(model.errorMsg) + "</font>"
        return "<b>Time left:</b> " + RowText.escaped(model.timeLeft)
    }

    // The row tooltips live on the root; they stand at the pointer, in the
    // list's coordinates below the top bar.
    function showToolTip(toolTip, item, x, y) {
        var at = item.mapToItem(listView, x, y)
        toolTip.xPos = at.x
        toolTip.yPos = at.y + addAndSearch.height
        toolTip.showToolTip = true
    }

    function start() {
        if (isPackage)
            topParentRectangle.startPackageSignal(RowText.id(model.packageId))
        else
            topParentRectangle.startTaskSignal(RowText.id(model.fileId))
    }

    function stop() {
        if (isPackage)
            topParentRectangle.stopPackageSignal(RowText.id(model.packageId))
        else
            topParentRectangle.stopTaskSignal(RowText.id(model.fileId))
    }

    function restart() {
        if (isPackage)
            topParentRectangle.restartPackageSignal(RowText.id(model.packageId))
        else
            topParentRectangle.restartTaskSignal(RowText.id(model.fileId))
    }

    function remove() {
        if (isPackage)
            topParentRectangle.removePackageSignal(RowText.id(model.packageId), index)
        else
            topParentRectangle.removeTaskSignal(RowText.id(model.fileId), index)
    }

    // A removed row folds away before the rows below move up.
    ListView.onRemove: collapse.start()

    SequentialAnimation {
        id: collapse
        PropertyAction { target: taskListDelegate; property: "ListView.delayRemove"; value: true }
        NumberAnimation {
            target: taskListDelegate
            property: "height"
            to: 0
            duration: 250
            easing.type: Easing.InOutQuad
        }
        // The rows below take their final places before this one goes.
        ScriptAction { script: taskListDelegate.ListView.view.forceLayout() }
        PropertyAction { target: taskListDelegate; property: "ListView.delayRemove"; value: false }
    }

    // A row button with its tooltip on the root, shown while the pointer is on it.
    component RowButton: ImageButton {
        id: rowButton

        property Item toolTip

        width: 40
        fillMode: Image.PreserveAspectFit
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: -25
        onEntered: (x, y) => taskListDelegate.showToolTip(toolTip, rowButton, x - 7, y - 15)
        onExited: toolTip.showToolTip = false
        onPressed: toolTip.showToolTip = false
    }

    // A line of the row, which ends with an ellipsis where its room ends, so
    // that a long name or message stays clear of the next line and the
    // buttons. Styled text, since rich text cannot be elided.
    component ElidedText: Text {
        textFormat: Text.StyledText
        elide: Text.ElideRight
        color: "black"
        font.family: topParentRectangle.appFontFamily
    }

    component RowLine: ElidedText {
        height: 15
        font.pixelSize: 12
    }

    GradientPanel {
        anchors.fill: parent
        hovered: rowArea.containsMouse
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 2
        border.color: "#b4b4b4"
    }

    MouseArea {
        id: rowArea
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: (mouse) => {
            if (mouse.button !== Qt.RightButton || taskListDelegate.isPackage)
                return
            var at = mapToItem(listView, mouse.x, mouse.y)
            topParentRectangle.itemRightClicked(index, Math.round(at.x), Math.round(at.y))
        }
        onDoubleClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                topParentRectangle.itemDoubleClicked(index)
        }
    }

    Rectangle {
        objectName: "stateStrip"
        width: 5
        height: parent.height
        visible: taskListDelegate.look.fill === "whole"
        color: visible ? taskListDelegate.look.colour : "transparent"
    }

    Image {
        id: fileIcon
        objectName: "fileIcon"
        x: 15
        y: 15
        width: 60
        height: parent.height - 30
        fillMode: Image.PreserveAspectFit
        smooth: true
        cache: false
        // The path is percent-encoded, so that names with "#", "?" or "%"
        // reach the icon provider whole.
        source: "image://iconprovider/" + encodeURIComponent(RowText.text(model.icon))
    }

    Rectangle {
        objectName: "partsBadge"
        x: fileIcon.width / 2 + 15 - 10
        y: parent.height - 15 - height
        width: fileIcon.width * 0.9
        height: 15
        visible: taskListDelegate.isPackage
        color: "#D10506"
        radius: 5

        Text {
            anchors.centerIn: parent
            text: RowText.text(model.filesCount) + " parts"
            color: "white"
            font.bold: true
            font.family: topParentRectangle.appFontFamily
            font.pixelSize: 11
        }
    }

    ElidedText {
        objectName: "nameLine"
        x: 90
        y: 18
        width: parent.width - 50 - x
        height: 24
        clip: true
        font.pixelSize: 18
        // The percentage keeps its room in every state but shows only while
        // the file downloads.
        text: RowText.escaped(model.taskName) + " <font color=\""
              + (taskListDelegate.taskState === 12 ? "grey" : "transparent") + "\">("
              + RowText.escaped(model.taskPercentage) + "%)</font>"
    }

    RowLine {
        objectName: "sizeLine"
        x: 90
        y: 47
        width: parent.width / 2 - x
        text: "<b>Size:</b> " + RowText.escaped(model.size)
    }

    RowLine {
        objectName: "timeLine"
        x: 90
        y: 62
        width: (taskListDelegate.showsError ? parent.width - 50 : parent.width / 2) - x
        text: taskListDelegate.timeText()
    }

    RowLine {
        id: hostLine
        objectName: "hostLine"
        x: parent.width / 2
        y: 47
        width: parent.width - 50 - x - (captchaWarning.visible ? captchaWarning.width : 0)
        text: "<b>Host:</b> " + RowText.escaped(model.host)
    }

    Image {
        id: captchaWarning
        objectName: "captchaWarning"
        // Beside the host, by the length of its text; after a long host, which
        // leaves it the room before the buttons.
        x: Math.min(hostLine.x + hostLine.text.length * (hostLine.text.length < 19 ? 4.5 : 5),
                    hostLine.x + hostLine.width)
        y: hostLine.y
        width: 13
        fillMode: Image.PreserveAspectFit
        visible: model.fileCaptcha === true
        source: "captcha_warning.png"

        // Clicks other than the middle button go on to the row.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.MiddleButton
            hoverEnabled: true
            onEntered: taskListDelegate.showToolTip(captchaToolTip, parent, mouseX - 50, mouseY - 40)
            onExited: captchaToolTip.showToolTip = false
            onPressed: captchaToolTip.showToolTip = false
        }
    }

    RowLine {
        objectName: "statusLine"
        x: parent.width / 2
        y: 62
        width: parent.width - 50 - x
        visible: !taskListDelegate.showsError
        text: taskListDelegate.taskState === 12 ? "<b>Speed:</b> " + RowText.escaped(model.speed)
                                                : "<b>Status:</b> " + RowText.escaped(model.taskStatusMessage)
    }

    Rectangle {
        objectName: "progressBar"
        x: fileIcon.x + fileIcon.width + 5
        y: parent.height - 15 - height
        width: removeButton.x - 5 - x
        height: 3
        visible: taskListDelegate.look.fill !== ""
        color: "lightgray"

        Rectangle {
            objectName: "progressFill"
            width: taskListDelegate.look.fill === "whole" ? parent.width
                                                           : parent.width * taskListDelegate.percentage / 100
            height: parent.height
            color: visible ? taskListDelegate.look.colour : "transparent"
        }
    }

    RowButton {
        objectName: "startButton"
        visible: taskListDelegate.look.button === "start" || taskListDelegate.statusMessage === "incomplete"
        imageName: "button_start"
        toolTip: startButtonToolTip
        onClicked: taskListDelegate.start()
    }

    RowButton {
        objectName: "stopButton"
        visible: taskListDelegate.look.button === "stop" || taskListDelegate.statusMessage === "downloading"
        imageName: "button_pause"
        toolTip: stopButtonToolTip
        onClicked: taskListDelegate.stop()
    }

    RowButton {
        objectName: "restartButton"
        visible: taskListDelegate.look.button === "restart"
        imageName: "button_reload"
        toolTip: startStopButtonToolTip
        onClicked: taskListDelegate.restart()
    }

    RowButton {
        id: removeButton
        objectName: "removeButton"
        anchors.verticalCenterOffset: 20
        imageName: "button_cancel"
        toolTip: deleteButtonToolTip
        onClicked: taskListDelegate.remove()
    }
}
