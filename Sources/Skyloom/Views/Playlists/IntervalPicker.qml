// A pop-up of playlist intervals ("1 minute" ... "1 day"; the editor's list starts at
// "10 seconds"), bound to `seconds`: a value that is none of the choices shows no choice
// and stays as it is until the user picks one. A pick reports `chosen(seconds)`; the owner
// stores it.
import QtQuick
import QtQuick.Controls
import Skyloom

ComboBox {
    id: box

    property real seconds: 300
    // The editor's seven choices, else the create sheet's six.
    property bool editor: false
    property string label

    signal chosen(real seconds)

    readonly property var choices: Sheets.intervalChoices(editor)

    model: choices
    textRole: "label"
    valueRole: "seconds"
    displayText: currentIndex < 0 ? "" : currentText
    font.pixelSize: TextSize.scaled(13, TextSize.step)
    leftPadding: 10
    rightPadding: 10 + indicator.width
    topPadding: 5
    bottomPadding: 5
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, 24)
    palette.button: Design.panel
    palette.buttonText: Design.primary
    palette.window: Design.panel
    palette.windowText: Design.primary
    palette.text: Design.primary
    palette.base: Design.panel
    palette.highlight: Design.selectedFill
    palette.highlightedText: Design.selectedText
    palette.mid: Design.border
    palette.dark: Design.border
    Accessible.role: Accessible.ComboBox
    Accessible.name: label
    Accessible.description: displayText

    contentItem: Text {
        text: box.displayText
        textFormat: Text.PlainText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
        font: box.font
        color: Design.primary
        Accessible.ignored: true
    }
    indicator: Symbol {
        x: box.width - width - 6
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron.down"
        size: 13
        color: Design.muted
    }
    background: Rectangle {
        radius: 6
        antialiasing: true
        color: Design.panel
        border.width: 1
        border.color: box.visualFocus ? Design.accent : Design.border
    }

    // The shown choice always follows the value, whatever the box did itself.
    Binding {
        target: box
        property: "currentIndex"
        value: Sheets.intervalIndex(box.editor, box.seconds)
    }

    onActivated: (index) => box.chosen(box.choices[index].seconds)
}
