import QtQuick

// A small yellow box with a text, shown 500 ms after it is asked for, at
// (xPos, yPos) in its parent, which it fills, above the parent's other items.
Item {
    id: toolTipItem

    property string toolTip: ""
    property bool showToolTip: false
    property int xPos: 0
    property int yPos: 0

    anchors.fill: parent
    z: 200

    onShowToolTipChanged: {
        if (showToolTip && toolTip !== "") {
            delay.restart()
        } else {
            delay.stop()
            box.visible = false
        }
    }

    Timer {
        id: delay
        objectName: "toolTipDelay"
        interval: 500
        onTriggered: box.visible = true
    }

    Rectangle {
        id: box
        objectName: "toolTipBox"
        x: toolTipItem.xPos
        y: toolTipItem.yPos
        width: label.implicitWidth + 8
        height: label.implicitHeight + 4
        visible: false
        color: "#ffc11e"
        border.color: "#0a0a0a"

        Text {
            id: label
            anchors.centerIn: parent
            horizontalAlignment: Text.AlignHCenter
            text: toolTipItem.toolTip
            color: "black"
            font.family: topParentRectangle.appFontFamily
            font.pixelSize: 12
        }
    }
}
