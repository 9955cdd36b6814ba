import QtQuick

// A button drawn by images: <imageName><normalSuffix>.png, with "_hover" while
// the pointer is over it and "_click" while it is pressed.
Image {
    id: imageButton

    property string imageName
    property string normalSuffix: ""

    signal clicked()
    signal pressed()
    signal entered(real x, real y)
    signal exited()

    source: imageName + (area.pressed ? "_click" : area.containsMouse ? "_hover" : normalSuffix) + ".png"

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onEntered: imageButton.entered(mouseX, mouseY)
        onExited: imageButton.exited()
        onPressed: imageButton.pressed()
        onClicked: imageButton.clicked()
    }
}
