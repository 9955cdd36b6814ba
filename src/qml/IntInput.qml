import QtQuick
import "Bounds.js" as Bounds

// A labelled number field. It refuses every keystroke that would take its
// value out of its bounds. The value takes what was typed only when the edit
// ends (Return, or the focus leaving the field), so a half-typed number never
// counts; a field left empty shows its value again.
Item {
    id: intInput

    property string labelText: qsTr("Int input")
    property int validatorMin: 0
    property int validatorMax: 1024
    property int initInputValue: 0
    property int inputValue: 0

    width: 500
    height: 15

    Component.onCompleted: showValue(initInputValue)
    onInitInputValueChanged: showValue(initInputValue)

    function showValue(value) {
        inputValue = value
        field.text = value
    }

    function endEdit() {
        showValue(field.text === "" ? inputValue : parseInt(field.text, 10))
    }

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
            Keys.onReturnPressed: intInput.endEdit()
            Keys.onEnterPressed: intInput.endEdit()
            onActiveFocusChanged: {
                if (!activeFocus)
                    intInput.endEdit()
            }
            validator: RegularExpressionValidator {
                regularExpression: new RegExp(Bounds.pattern(intInput.validatorMin, intInput.validatorMax))
            }
        }
    }
}
