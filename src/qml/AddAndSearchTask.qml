import QtQuick

// The bar at the top of the window: the Add button and the search field.
Item {
    id: addAndSearchTask

    height: 50
    clip: true

    function search() {
        if (searchField.text === "")
            return
        if (internalSearch) {
            topParentRectangle.waitingForSearchResults = true
            topParentRectangle.moreSearchResultsAvailable = true
            topParentRectangle.goToBeginning()
            if (topParentRectangle.currentMenu !== 1)
                topParentRectangle.goToMenu(1)
        }
        topParentRectangle.searchFor(searchField.text, 1, false)
    }

    Image {
        anchors.fill: parent
        source: "search_input_bar.png"
    }

    ImageButton {
        objectName: "addButton"
        x: 8
        anchors.top: parent.top
        anchors.topMargin: 5
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 5
        width: 86
        fillMode: Image.PreserveAspectFit
        imageName: "button_add"
        onClicked: topParentRectangle.addDownload()
    }

    TextInput {
        id: searchField
        objectName: "searchField"
        anchors.fill: parent
        anchors.topMargin: 12
        anchors.leftMargin: 135
        anchors.rightMargin: 30
        anchors.bottomMargin: 12
        clip: true
        verticalAlignment: TextInput.AlignVCenter
        color: "black"
        selectByMouse: true
        font.family: topParentRectangle.appFontFamily
        font.pixelSize: 22
        onAccepted: addAndSearchTask.search()
    }
}
