import QtQuick

// A vertical tab at the edge of a page: its name turned on its side, with an
// arrow below it that points where a click leads.
Rectangle {
    id: tab

    property string labelText: "Preferences"
    property string arrowImage: "button_nav_right.png"

    signal clicked()

    width: 28
    color: area.containsMouse ? "#e5e5e5" : "#ececec"

    Text {
        id: label
        anchors.centerIn: parent
        rotation: 270
        text: tab.labelText
        color: "black"
        font.bold: true
        font.pixelSize: 12
        font.family: topParentRectangle.appFontFamily
    }

    Image {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.verticalCenter
        anchors.topMargin: label.width / 2 + 15
        source: tab.arrowImage
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tab.clicked()
    }
}
