import QtQuick
import QmlDropArea 1.0 as Vf

// The interface of the main window. The pages stand side by side on one
// strip that slides with the Preferences tab: the settings page, the download
// list, the Main Window tab and the search results. The program reaches the
// document through its context properties, its signals and the functions
// below.
Rectangle {
    id: topParentRectangle

    property int currentMenu: 0
    property bool searchDrop: false
    property bool waitingForSearchResults: false
    property bool moreSearchResultsAvailable: true
    property int shownTipsMask: 0
    property bool taskListScrollhovered: false
    property bool searchListScrollhovered: false
    property string appFontFamily: "Arial"

    signal startTaskSignal(int fid)
    signal restartTaskSignal(int fid)
    signal stopTaskSignal(int fid)
    signal removeTaskSignal(int fid, int index)
    signal startPackageSignal(int pid)
    signal restartPackageSignal(int pid)
    signal stopPackageSignal(int pid)
    signal removePackageSignal(int pid, int index)
    signal addDownload()
    signal textDropped(string text)
    signal configDestDir(string path)
    signal configBandwidthLimit(int bandwidthLimit)
    signal configClipboardMonitoring(bool monitorStatus)
    signal configHandleCaptchaTask(bool captchaHandling)
    signal configAutoUpdate(bool autoUpdate)
    signal configMaxThreadsPerFile(int max)
    signal configMaxSimDownloads(int max)
    signal configWebinterfaceGlobal(bool status)
    signal configBrowserIntegration(bool status)
    signal configAutostart(bool status)
    signal browseButtonClicked(string currentDir)
    signal itemRightClicked(int itemIndex, int mouseX, int mouseY)
    signal itemDoubleClicked(int itemIndex)
    signal headerDoubleClicked()
    signal searchResultDoubleClicked(string fileName, string token)
    signal searchFor(string phrase, int pageNumber, bool append)
    signal searchMore()
    signal linkActivated(string link)
    signal searchLinkHovered(bool hovered)
    signal checkForUpdate()

    width: 600
    height: 600
    color: "#e1e1e1"
    clip: true
    focus: true

    function updateDestinationDirectory(path) {
        settingsMenu.setDestDirText(path)
    }

    function destinationDirectoryNotApplied(reason, folderInEffect) {
        settingsMenu.showDestDirNotApplied(reason, folderInEffect)
    }

    function changeHeaderVisibility(isVisible) {
        listView.header = isVisible ? backHeader : emptyHeader
        listView.positionViewAtBeginning()
    }

    function moreSearchResults(status) {
        moreSearchResultsAvailable = status
        waitingForSearchResults = false
    }

    function setWebinterfaceLink(link) {
        if (link) {
            settingsMenu.webinterfaceLink = link
        } else {
            settingsMenu.webinterfaceLink = ""
            settingsMenu.disableWebinterfaceGlobal()
        }
        settingsMenu.webinterfaceSettingInProgess = false
    }

    function setWebinterfaceFinished() {
        settingsMenu.webinterfaceSettingInProgess = false
    }

    function goToMenu(menuId) {
        if (searchDrop)
            return
        if (menuId === -1 || menuId === 0 || menuId === 1) {
            // Leaving the settings page ends the edit of its fields, which applies it.
            if (currentMenu === -1 && menuId !== -1)
                forceActiveFocus()
            currentMenu = menuId
        } else
            console.log("wrong id", menuId)
    }

    function goToBeginning() {
        searchResultList.positionViewAtIndex(0, ListView.Beginning)
    }

    function tipShown(id) {
        shownTipsMask = shownTipsMask | id
    }

    // The strip hangs on the Preferences tab's x.
    onCurrentMenuChanged: preferencesLabel.x = -currentMenu * width - (currentMenu === -1 ? preferencesLabel.width : 0)
    onSearchDropChanged: {
        if (searchDrop)
            searchDropRect.width = 150
        preferencesLabel.x = -width + (searchDrop ? 150 : 0)
    }

    ToolTip {
        id: captchaToolTip
        objectName: "captchaToolTip"
        toolTip: "This hosting may require to\nenter captcha solution manually"
    }
    ToolTip {
        id: startButtonToolTip
        objectName: "startButtonToolTip"
        toolTip: "Start"
    }
    ToolTip {
        id: stopButtonToolTip
        objectName: "stopButtonToolTip"
        toolTip: "Stop"
    }
    ToolTip {
        id: startStopButtonToolTip
        objectName: "startStopButtonToolTip"
        toolTip: "Restart"
    }
    ToolTip {
        id: deleteButtonToolTip
        objectName: "deleteButtonToolTip"
        toolTip: "Remove"
    }

    PreferencesLabel {
        id: preferencesLabel
        objectName: "preferencesLabel"
        x: 0
        y: addAndSearch.height
        height: parent.height - y
        arrowImage: topParentRectangle.currentMenu === -1 ? "button_nav_left.png" : "button_nav_right.png"
        onClicked: {
            if (topParentRectangle.currentMenu === 0)
                topParentRectangle.goToMenu(-1)
            else if (topParentRectangle.currentMenu === -1)
                topParentRectangle.goToMenu(0)
        }

        Behavior on x {
            NumberAnimation { duration: 700; easing.type: Easing.InOutCubic }
        }
    }

    SettingsMenu {
        id: settingsMenu
        objectName: "settingsMenu"
        x: preferencesLabel.x - width
        y: addAndSearch.height
        width: topParentRectangle.width - preferencesLabel.width
        height: parent.height - y
    }

    Component {
        id: emptyHeader
        Item {
            width: listView.width
            height: 0
        }
    }

    Component {
        id: backHeader
        GradientPanel {
            objectName: "backHeader"
            width: listView.width
            height: 50
            hovered: headerArea.containsMouse

            Text {
                id: backText
                anchors.centerIn: parent
                text: "Go back to downloads list"
                color: "#545454"
                font.bold: true
                font.pixelSize: 20
                font.family: topParentRectangle.appFontFamily
            }

            Image {
                anchors.right: backText.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                source: "cdup.png"
            }

            MouseArea {
                id: headerArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: topParentRectangle.headerDoubleClicked()
            }
        }
    }

    // Shows the list's scroll bar while the pointer is on it.
    component ScrollStrip: MouseArea {
        width: 20
        z: 1
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    ListView {
        id: listView
        objectName: "listView"

        property int itemHeight: 100

        x: preferencesLabel.x + preferencesLabel.width
        y: addAndSearch.height
        width: topParentRectangle.width - preferencesLabel.width
        height: parent.height - y
        clip: true
        model: taskListModel
        header: emptyHeader
        delegate: TaskListDelegate {
            itemHeight: listView.itemHeight
        }

        ScrollBar {
            objectName: "scrollBar"
            flickable: listView
            opacity: sbOpacity()
            function sbOpacity() {
                return height < listView.height
                       && (topParentRectangle.taskListScrollhovered || listView.flicking || listView.moving) ? 0.5 : 0
            }
        }
    }

    ScrollStrip {
        anchors.right: listView.right
        anchors.top: listView.top
        anchors.bottom: listView.bottom
        onContainsMouseChanged: topParentRectangle.taskListScrollhovered = containsMouse
    }

    Rectangle {
        id: searchDropRect
        objectName: "searchDropRect"

        property string taskName: ""
        property string taskToken: ""

        x: 0
        y: addAndSearch.height
        width: 0
        height: parent.height - y
        clip: true
        opacity: 0.75

        Behavior on width {
            NumberAnimation { duration: 700; easing.type: Easing.InOutCubic }
        }

        // A dragged result was let go: over the open strip its files are
        // asked for. The strip closes either way.
        function resultReleased(onStrip) {
            if (onStrip && width > 0)
                topParentRectangle.searchResultDoubleClicked(taskName, taskToken)
            width = 0
        }

        Text {
            anchors.centerIn: parent
            rotation: 270
            text: "DROP HERE"
            color: "black"
            font.bold: true
            font.pixelSize: 50
            font.family: topParentRectangle.appFontFamily
        }
    }

    PreferencesLabel {
        id: hideLabel
        objectName: "hideLabel"
        x: preferencesLabel.x + topParentRectangle.width
        y: addAndSearch.height
        height: parent.height - y
        labelText: "Main Window"
        onClicked: {
            if (topParentRectangle.currentMenu === 1)
                topParentRectangle.goToMenu(0)
        }
    }

    ListView {
        id: searchResultList
        objectName: "searchResultList"

        property int itemHeight: 100

        x: hideLabel.x + hideLabel.width
        y: searchListTip.y + searchListTip.height
        width: topParentRectangle.width - hideLabel.width
        height: parent.height - y
        model: searchListModel
        delegate: SearchListDelegate {
            itemHeight: searchResultList.itemHeight
        }
        footer: GradientPanel {
            objectName: "searchFooter"
            width: searchResultList.width
            height: 50
            hovered: footerArea.containsMouse

            AnimatedImage {
                x: 140
                anchors.verticalCenter: parent.verticalCenter
                visible: topParentRectangle.waitingForSearchResults
                playing: visible
                source: "loader.gif"
            }

            Image {
                x: 170
                anchors.verticalCenter: parent.verticalCenter
                visible: topParentRectangle.moreSearchResultsAvailable && !topParentRectangle.waitingForSearchResults
                source: "button_showmore.png"
            }

            Text {
                objectName: "footerText"
                anchors.centerIn: parent
                color: "#545454"
                font.bold: true
                font.pixelSize: 20
                font.family: topParentRectangle.appFontFamily
                text: topParentRectangle.waitingForSearchResults ? "Waiting for response..."
                    : topParentRectangle.moreSearchResultsAvailable ? "Get more results"
                    : searchResultList.count > 0 ? "No more results available" : "No results found"
            }

            MouseArea {
                id: footerArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: {
                    if (!topParentRectangle.moreSearchResultsAvailable || topParentRectangle.waitingForSearchResults)
                        return
                    topParentRectangle.waitingForSearchResults = true
                    topParentRectangle.searchMore()
                }
            }
        }
        onCountChanged: {
            if (count > 0)
                searchListTip.showTip()
        }

        ScrollBar {
            objectName: "scrollBar"
            flickable: searchResultList
            opacity: sbOpacity()
            function sbOpacity() {
                return height < searchResultList.height
                       && (topParentRectangle.searchListScrollhovered || searchResultList.flicking
                           || searchResultList.moving) ? 0.5 : 0
            }
        }
    }

    ScrollStrip {
        anchors.right: searchResultList.right
        anchors.top: searchResultList.top
        anchors.bottom: searchResultList.bottom
        onContainsMouseChanged: topParentRectangle.searchListScrollhovered = containsMouse
    }

    TipsAndTricks {
        id: searchListTip
        objectName: "searchListTip"
        x: searchResultList.x
        y: addAndSearch.height
        width: 572
        tipID: 1
        tipText: "To download a file use <b>drag&drop</b> method<br>or <b>double click</b> on search result"
    }

    AddAndSearchTask {
        id: addAndSearch
        objectName: "addAndSearch"
        width: parent.width
    }

    Vf.DropArea {
        id: da2
        objectName: "dropArea"
        anchors.fill: parent
        z: 1
        acceptingDrops: true
        onTextDrop: (text) => topParentRectangle.textDropped(text)
    }
}
