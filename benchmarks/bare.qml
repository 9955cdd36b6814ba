import QtQuick

Rectangle {
    width: 600
    height: 600
    color: "#f6f6f6"

    Text {
        anchors.centerIn: parent
        text: "Nothing to download"
        font.pixelSize: 14
    }
}
