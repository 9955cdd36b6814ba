import QtQuick

// A black bar along the right edge of a list that shows where the list stands
// and can be dragged to move it. Each instance decides its opacity.
Rectangle {
    id: scrollBar

    property ListView flickable
    property int scrollbarWidth: 10
    property bool dragActive: handle.drag.active

    // The track the bar moves along. However long the list, the bar stays
    // large enough to see and to grab.
    readonly property real track: flickable.height - height
    readonly property real minimumHeight: Math.min(3 * scrollbarWidth, flickable.height)

    parent: flickable
    z: 2
    width: scrollbarWidth
    height: Math.max(flickable.visibleArea.heightRatio * flickable.height, minimumHeight)
    x: flickable.width - width
    y: 0
    radius: width / 2
    color: "black"

    Behavior on opacity {
        NumberAnimation { duration: 200 }
    }

    // yPos is the list's visible area's top, as a part of the whole list.
    function adjustYPosition(yPos) {
        if (dragActive)
            return
        var hiddenPart = 1 - flickable.visibleArea.heightRatio
        y = hiddenPart > 0 ? track * yPos / hiddenPart : 0
    }

    function moveToIndex(index) {
        if (index > 0)
            flickable.positionViewAtIndex(Math.floor(index), ListView.Beginning)
        else
            flickable.positionViewAtBeginning()
    }

    onYChanged: {
        if (!dragActive)
            return
        var rows = flickable.count - (flickable.height / flickable.itemHeight - 1)
        if (track <= 0)
            moveToIndex(0)
        else if (y >= track)
            flickable.positionViewAtEnd()
        else
            moveToIndex(y / track * rows)
    }

    Connections {
        target: scrollBar.flickable.visibleArea
        function onYPositionChanged() {
            scrollBar.adjustYPosition(scrollBar.flickable.visibleArea.yPosition)
        }
    }

    MouseArea {
        id: handle
        anchors.fill: parent
        z: 2
        drag.target: scrollBar
        drag.axis: Drag.YAxis
        drag.minimumY: 0
        drag.maximumY: scrollBar.track
    }
}
