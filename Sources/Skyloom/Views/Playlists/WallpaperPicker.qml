// Stand-in for the wallpaper picker sheet until the picker itself is built.
//
// What the main window gives it: `request`, the model's `AppModel.picker` value (its `id`,
// `title`, `selected` and `multiple`), fixed for the sheet's life; a new request makes a
// new sheet. What it gives back: the chosen ids through `AppModel.commitPicker(ids)`,
// which calls the request's commit and clears `AppModel.picker` (ending the sheet); or
// `dismiss()` to close without choosing, after which the main window clears
// `AppModel.picker`.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: picker

    required property var request

    // Closes the sheet without choosing.
    signal dismiss()

    objectName: "wallpaperPicker"
    implicitWidth: 480
    implicitHeight: 160

    Text {
        x: 24
        y: 24
        text: picker.request ? picker.request.title : ""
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
        Accessible.onPressAction: picker.dismiss()
        onClicked: picker.dismiss()
    }
}
