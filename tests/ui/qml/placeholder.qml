import QtQuick

// Stands in for the program's interface: it records what reaches the scene and
// shows some of the artwork for the window's screenshot.
Rectangle {
    id: root
    width: 600
    height: 600
    color: "#e1e1e1"
    focus: true

    property int presses: 0
    property var keys: []
    property var changes: []
    property var sent: []

    // Like the settings page: values follow their context properties, and a
    // change is sent on only while initComplete is true.
    property bool complete: initComplete
    property int bandwidthLimit: initConfigBandwidthLimit
    property int maxThreadsPerFile: initConfigMaxThreadsPerFile
    property int maxSimDownloads: initConfigMaxSimDownloads
    function record(name, value) {
        changes.push(name + "=" + value)
        if (name !== "initComplete" && initComplete)
            sent.push(name)
    }
    onCompleteChanged: record("initComplete", complete)
    onBandwidthLimitChanged: record("bandwidthLimit", bandwidthLimit)
    onMaxThreadsPerFileChanged: record("maxThreadsPerFile", maxThreadsPerFile)
    onMaxSimDownloadsChanged: record("maxSimDownloads", maxSimDownloads)

    Keys.onPressed: (event) => keys.push(event.key)

    MouseArea {
        anchors.fill: parent
        onPressed: root.presses++
    }

    Image {
        anchors.fill: topBar
        source: "search_input_bar.png"
    }
    Item {
        id: topBar
        width: parent.width
        height: 50
        Image {
            x: 8; y: 5; height: 40
            fillMode: Image.PreserveAspectFit
            source: "button_add.png"
        }
        Text {
            x: 135; y: 12; height: 26
            verticalAlignment: Text.AlignVCenter
            text: "example search"
            font.pixelSize: 22
            font.family: "Arial"
        }
    }

    Rectangle {
        id: tab
        y: 50; width: 28; height: 550
        color: "#ececec"
        Text {
            anchors.centerIn: parent
            rotation: 270
            text: "Preferences"
            font.bold: true
            font.pixelSize: 12
            font.family: "Arial"
        }
        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            y: parent.height / 2 + 55
            source: "button_nav_right.png"
        }
    }

    Column {
        x: 28; y: 50; width: 572
        Repeater {
            model: [
                { name: "holiday-photos.zip", file: "holiday-photos.zip", percent: 42, button: "pause", fill: "orange" },
                { name: "installer.exe", file: "installer.exe", percent: 100, button: "reload", fill: "red" },
                { name: "talk.ogg", file: "talk.ogg", percent: 0, button: "start", fill: "orange" },
            ]
            Rectangle {
                width: 572; height: 100
                gradient: Gradient {
                    GradientStop { position: 0; color: "#ffffff" }
                    GradientStop { position: 1; color: "#f0f0f0" }
                }
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 2; border.color: "#b4b4b4" }
                Image {
                    x: 15; y: 15; width: 60; height: 70
                    fillMode: Image.PreserveAspectFit
                    smooth: true
                    cache: false
                    source: "image://iconprovider/" + modelData.file
                }
                Text {
                    x: 90; y: 18
                    text: modelData.name
                    font.pixelSize: 18
                    font.family: "Arial"
                }
                Text {
                    x: 286; y: 47
                    textFormat: Text.RichText
                    text: "<b>Host:</b> example.org"
                    font.pixelSize: 12
                    font.family: "Arial"
                }
                Image { x: 410; y: 48; width: 13; source: "captcha_warning.png"; fillMode: Image.PreserveAspectFit }
                Rectangle {
                    x: 80; y: 82; width: 427; height: 3; color: "lightgray"
                    Rectangle { width: parent.width * modelData.percent / 100; height: 3; color: modelData.fill }
                }
                Image { x: 522; y: 5; width: 40; fillMode: Image.PreserveAspectFit; source: "button_" + modelData.button + ".png" }
                Image { x: 522; y: 50; width: 40; fillMode: Image.PreserveAspectFit; source: "button_cancel.png" }
            }
        }
    }

    Row {
        x: 60; y: 380; spacing: 16
        Image { source: "checkbox_checked.png" }
        Image { source: "checkbox_unchecked.png" }
        AnimatedImage { source: "loader.gif" }
        Image { source: "input_small.png" }
        Image { source: "input_small_focus.png" }
        Image { source: "cdup.png" }
        Image { source: "button_showmore.png" }
    }
    Row {
        x: 60; y: 420; spacing: 12
        Image { source: "browse_normal.png" }
        Image { source: "check_normal.png" }
        Image { source: "remote_normal.png" }
    }
    Image { x: 60; y: 460; source: "preferences.png" }
}
