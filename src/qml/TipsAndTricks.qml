import QtQuick

// A banner with a tip, shown at most once per run: it opens, counts down 15
// seconds and closes, unless its close button closes it first.
Rectangle {
    id: tipsAndTricks

    property string tipText: "Tip text"
    property int tipHeight: 100
    property int tipID: 0
    property int secondsLeft: 15

    height: 0
    clip: true
    color: "#acd7e6"

    Behavior on height {
        NumberAnimation { duration: 500 }
    }

    function showTip() {
        if (topParentRectangle.shownTipsMask & tipID)
            return
        topParentRectangle.tipShown(tipID)
        height = tipHeight
        countdown.start()
        animation.playing = true
    }

    function closeTip() {
        countdown.stop()
        height = 0
        animation.playing = false
    }

    Timer {
        id: countdown
        objectName: "countdown"
        interval: 1000
        repeat: true
        onTriggered: {
            if (tipsAndTricks.secondsLeft > 0)
                --tipsAndTricks.secondsLeft
            else
                tipsAndTricks.closeTip()
        }
    }

    AnimatedImage {
        id: animation
        objectName: "animation"
        width: parent.width
        height: tipsAndTricks.tipHeight
        playing: false
        source: "grab_anim.gif"
    }

    Image {
        x: 10
        y: 15
        width: 35
        height: 35
        source: "icon_info.png"
    }

    Text {
        x: 60
        y: 14
        text: "Did you know that?"
        color: "#2c80a0"
        font.bold: true
        font.pixelSize: 13
        font.family: topParentRectangle.appFontFamily
    }

    Text {
        x: 60
        y: 35
        textFormat: Text.RichText
        text: tipsAndTricks.tipText
        color: "#353535"
        font.pixelSize: 12
        font.family: topParentRectangle.appFontFamily
    }

    Text {
        objectName: "countdownText"
        x: 100
        y: 85
        text: "This message will automatically hide in " + tipsAndTricks.secondsLeft + " seconds..."
        color: "#2d98bf"
        font.pixelSize: 10
        font.family: topParentRectangle.appFontFamily
    }

    ImageButton {
        objectName: "closeButton"
        anchors.right: parent.right
        anchors.rightMargin: 200
        y: 10
        width: 40
        fillMode: Image.Pad
        imageName: "close"
        normalSuffix: "_normal"
        onClicked: tipsAndTricks.closeTip()
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: searchResultList.width
        height: 1
        color: "#42a3c6"
    }
}
