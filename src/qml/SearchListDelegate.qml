import QtQuick
import "RowText.js" as RowText

// One search result. A double click, or a drag onto the drop strip, asks for
// its files; its source line opens the page where it was found.
Item {
    id: searchlistDelegate

    property int itemHeight: 100
    property real startX
    property real startY

    readonly property string link: RowText.text(model.fileLink)
    readonly property string partsText: RowText.text(model.fileParts)

    width: ListView.view.width
    height: itemHeight

    component ResultLine: Text {
        x: 10
        width: parent.width - x - 15
        height: 20
        clip: true
        color: "black"
        textFormat: Text.RichText
        verticalAlignment: Text.AlignVCenter
        font.family: topParentRectangle.appFontFamily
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
        acceptedButtons: Qt.LeftButton
        drag.target: searchlistDelegate
        drag.axis: Drag.XAndYAxis
        drag.minimumX: -150 - hideLabel.width
        drag.maximumX: searchResultList.width - searchlistDelegate.width
        drag.minimumY: 0
        drag.maximumY: searchResultList.count * searchlistDelegate.height
        onDoubleClicked: topParentRectangle.searchResultDoubleClicked(RowText.text(model.fileFullName),
                                                                       RowText.text(model.fileRelated))
        drag.onActiveChanged: {
            if (drag.active)
                searchlistDelegate.dragStarted()
            else
                searchlistDelegate.dragEnded()
        }
    }

    function dragStarted() {
        topParentRectangle.searchDrop = true
        z = 1000
        startX = x
        startY = y
        searchDropRect.taskName = RowText.text(model.fileFullName)
        searchDropRect.taskToken = RowText.text(model.fileRelated)
    }

    // Where the result lands decides, before the page slides back.
    function dragEnded() {
        var at = rowArea.mapToItem(searchDropRect, rowArea.mouseX, rowArea.mouseY)
        searchDropRect.resultReleased(searchDropRect.contains(at))
        topParentRectangle.searchDrop = false
        z = 0
        x = startX
        y = startY
    }

    Text {
        objectName: "nameLine"
        x: 10
        y: 10
        width: parent.width - x - 15
        clip: true
        color: "black"
        textFormat: Text.PlainText
        font.family: topParentRectangle.appFontFamily
        font.pixelSize: 18
        text: RowText.text(model.fileFullName)
    }

    ResultLine {
        objectName: "sizeLine"
        y: 40
        text: "<b>Size:</b> " + RowText.escaped(model.fileSize) + " (" + RowText.escaped(partsText) + " part"
              + (RowText.number(partsText) === 1 ? "" : "s") + ")"
    }

    ResultLine {
        objectName: "hostingLine"
        y: 60
        text: "<b>Hosting:</b> " + RowText.escaped(model.fileHosting)
    }

    // The address shows as a link, but the line's mouse area opens it: the
    // text never becomes a link target itself.
    ResultLine {
        objectName: "sourceLine"
        y: 80
        text: "<b>Source:</b> " + (searchlistDelegate.link !== ""
                                   ? "<a href=\"#\">" + RowText.escaped(searchlistDelegate.link) + "</a>" : "N/A")

        MouseArea {
            objectName: "sourceArea"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onEntered: topParentRectangle.searchLinkHovered(true)
            onExited: topParentRectangle.searchLinkHovered(false)
            onClicked: topParentRectangle.linkActivated(searchlistDelegate.link)
        }
    }
}
