// The search panel's text field: borderless, a fixed 22-pixel font that does not follow the
// text size, the placeholder "Search Wallpapers". It shows `boundText` (copied in only when
// it differs from what the field holds, so an edit's cursor and selection stay), reports
// every edit at once through `edited`, and Return through `submit` (once, inserting
// nothing). Put into a window it takes the keyboard focus on a later turn, with the cursor
// after its last character.
import QtQuick
import QtQuick.Controls
import Skyloom

TextField {
    id: field

    // The text the field edits, as its owner holds it.
    property string boundText
    // Every edit, with the field's whole text.
    signal edited(string text)
    // Return or Enter.
    signal submit()

    // Sets the field's text to `boundText` unless they are equal already.
    function follow() {
        if (field.text !== field.boundText) field.text = field.boundText
    }

    // Runs a turn after the field was put into `target`: nothing when it left that window
    // meanwhile.
    function focusIn(target) {
        if (target === null || field.Window.window !== target) return
        field.forceActiveFocus(Qt.OtherFocusReason)
        field.select(field.length, field.length)
    }

    function focusLater() {
        const target = field.Window.window
        if (target !== null) Qt.callLater(field.focusIn, target)
    }

    onBoundTextChanged: follow()
    onTextEdited: field.edited(field.text)
    Component.onCompleted: {
        follow()
        focusLater()
    }
    Window.onWindowChanged: focusLater()

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            field.submit()
        }
    }

    padding: 0
    leftPadding: 0
    rightPadding: 0
    topPadding: 0
    bottomPadding: 0
    background: null
    verticalAlignment: TextInput.AlignVCenter
    selectByMouse: true
    // The system's text colours; the look's tokens where they follow the appearance.
    color: Design.primary
    placeholderText: qsTr("Search Wallpapers")
    placeholderTextColor: Design.faint
    selectionColor: Qt.rgba(Design.accent.r, Design.accent.g, Design.accent.b, 0.35)
    selectedTextColor: Design.primary
    font.family: Qt.application.font.family
    font.pixelSize: 22
    font.weight: Font.Normal

    Accessible.role: Accessible.EditableText
    Accessible.name: qsTr("Search Wallpapers")
}
