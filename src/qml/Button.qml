import QtQuick

// A rounded grey button with a centred text; the settings page covers it with
// an image and a mouse area of its own.
Rectangle {
    property string buttonText: "A button"
    property int buttonTextSize: 12

    width: 50
    height: 20
    color: "lightgray"
    radius: 20
    smooth: true
    clip: true

    Text {
        anchors.centerIn: parent
        text: buttonText
        font.family: topParentRectangle.appFontFamily
        font.pixelSize: buttonTextSize
    }
}
