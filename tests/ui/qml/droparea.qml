import QtQuick
import QmlDropArea 1.0 as Vf

// The drop item as the interface lays it out: over the whole window.
Item {
    width: 200
    height: 200
    Vf.DropArea {
        objectName: "dropArea"
        anchors.fill: parent
    }
}
