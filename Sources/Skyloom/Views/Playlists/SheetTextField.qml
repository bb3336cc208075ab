// A text field of a sheet: the placeholder (also its accessible name) in the look's faint
// colour, the look's text colours, and either a rounded outline on the surface colour
// (`bordered`) or no frame of its own (its container draws one). It reports every edit
// through `edited`, never a change made from outside.
import QtQuick
import QtQuick.Controls
import Skyloom

TextField {
    id: field

    property bool bordered: true
    // The text's base size.
    property real textSize: 13

    signal edited(string text)

    onTextEdited: field.edited(field.text)

    leftPadding: bordered ? 10 : 0
    rightPadding: bordered ? 10 : 0
    topPadding: bordered ? 7 : 0
    bottomPadding: bordered ? 7 : 0
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    color: Design.primary
    placeholderTextColor: Design.faint
    selectionColor: Qt.rgba(Design.accent.r, Design.accent.g, Design.accent.b, 0.35)
    selectedTextColor: Design.primary
    font.family: Qt.application.font.family
    font.pixelSize: TextSize.scaled(textSize, TextSize.step)

    background: Rectangle {
        visible: field.bordered
        radius: 7
        antialiasing: true
        color: Design.surface
        border.width: field.activeFocus ? 2 : 1
        border.color: field.activeFocus ? Design.accent : Design.border
    }

    Accessible.role: Accessible.EditableText
    Accessible.name: placeholderText
}
