// Stand-in for the playlist editor sheet until the editor itself is built.
//
// What the main window gives it: `initial`, the model's `AppModel.editingPlaylist` value
// (its `id`, `name`, `wallpaperIDs`, `interval`, `shuffle`), fixed for the sheet's life; its
// working copy starts as that playlist, and another playlist makes a new sheet. What it
// gives back: `dismiss()` when it is done (after saving through the model, or to cancel);
// the main window then clears `AppModel.editingPlaylist`.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: editor

    required property var initial

    // Closes the sheet.
    signal dismiss()

    objectName: "playlistEditor"
    implicitWidth: 480
    implicitHeight: 160

    Text {
        x: 24
        y: 24
        text: editor.initial ? editor.initial.name : ""
        textFormat: Text.PlainText
        font.pixelSize: TextSize.scaled(15, TextSize.step)
        font.weight: Font.Bold
        color: Design.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    Button {
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 24
        text: qsTr("Cancel")
        Accessible.name: text
        Accessible.onPressAction: editor.dismiss()
        onClicked: editor.dismiss()
    }
}
