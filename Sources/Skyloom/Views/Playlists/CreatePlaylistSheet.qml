// Stand-in for the create-playlist sheet until the sheet itself is built.
//
// What the main window gives it: nothing (a sheet made afresh for each presentation, so
// its name and interval start empty and at 300 seconds). What it gives back: `dismiss()`
// when it is done (after saving through the model, or to cancel); the main window then
// sets `AppModel.creatingPlaylist` to false.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: sheet

    // Closes the sheet.
    signal dismiss()

    objectName: "createPlaylistSheet"
    implicitWidth: 420
    implicitHeight: 160

    Text {
        x: 24
        y: 24
        text: qsTr("New Playlist")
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
        Accessible.onPressAction: sheet.dismiss()
        onClicked: sheet.dismiss()
    }
}
