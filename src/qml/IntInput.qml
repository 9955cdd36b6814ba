import QtQuick
import "Bounds.js" as Bounds

// A labelled number field. It refuses every keystroke that would take its
// value out of its bounds; an empty field counts as 0.
Item {
    id: intInput

    property string labelText: qsTr("Int input")
    property int validatorMin: 0
    property int validatorMax: 1024
    property int initInputValue: 0
    property int inputValue: field.text === "" ? 0 : parseInt(field.text, 10)

    width: 500
    height: 15

    Component.onCompleted: field.text = initInputValue
    onInitInputValueChanged: field.text = initInputValue

    Text {
        width: 70
        anchors.verticalCenter: parent.verticalCenter
        text: intInput.labelText
        color: "black"
        font.family: topParentRectangle.appFontFamily
        font.pixelSize: 12
    }

    Rectangle {
        width: 86
        height: 25
        anchors.right: parent.right
        anchors.rightMargin: 20
        anchors.verticalCenter: parent.verticalCenter
        radius: 20
        clip: true

        Image {
            anchors.fill: parent
            source: field.cursorVisible ? "input_small_focus.png" : "input_small.png"
        }

        TextInput {
            id: field
            objectName: "field"
            anchors.fill: parent
            anchors.rightMargin: 5
            horizontalAlignment: TextInput.AlignRight
            verticalAlignment: TextInput.AlignVCenter
            color: "black"
            selectByMouse: true
            font.family: topParentRectangle.appFontFamily
            font.pixelSize: 12
            validator: RegularExpressionValidator {
                regularExpression: new RegExp(Bounds.pattern(intInput.validatorMin, intInput.validatorMax))
            }
        }
    }
}
