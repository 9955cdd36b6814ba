import QtQuick

// An on/off switch with a description on its left. While inProgress a loader
// turns in place of the switch and clicks change nothing.
Item {
    id: checkbox

    property bool checkedState: false
    property string description: qsTr("Checkbox desc")
    property bool inProgress: false
    property Item toolTip: null

    width: 500
    height: 15

    Image {
        id: switchImage
        objectName: "switchImage"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !checkbox.inProgress
        source: checkbox.checkedState ? "checkbox_checked.png" : "checkbox_unchecked.png"

        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (!checkbox.inProgress)
                    checkbox.checkedState = !checkbox.checkedState
            }
        }
    }

    AnimatedImage {
        objectName: "loader"
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        visible: checkbox.inProgress
        playing: visible
        source: "loader.gif"
    }

    Text {
        id: descriptionText
        objectName: "description"
        x: 15
        width: parent.width - x
        height: 15
        anchors.bottom: parent.bottom
        verticalAlignment: Text.AlignBottom
        text: checkbox.description
        color: "black"
        font.family: topParentRectangle.appFontFamily
        font.pixelSize: 12

        // Over the words only, so that the switch beside them shows no tooltip.
        MouseArea {
            width: descriptionText.contentWidth
            height: parent.height
            acceptedButtons: Qt.MiddleButton
            hoverEnabled: true
            onEntered: {
                if (checkbox.toolTip)
                    settingsRectangle.showToolTip(checkbox.toolTip, descriptionText, mouseX, mouseY)
            }
            onExited: {
                if (checkbox.toolTip)
                    checkbox.toolTip.showToolTip = false
            }
        }
    }
}
