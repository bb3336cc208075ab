// The question before a playlist is deleted: a modal dialog over the window with its title
// (the name verbatim), the reassurance that no wallpaper goes with it, and the buttons
// "Delete Playlist" (destructive, emits `confirmed`) and "Cancel"; either closes it, as
// Escape does.
import QtQuick
import QtQuick.Controls
import Skyloom

Dialog {
    id: dialog

    signal confirmed()

    objectName: "playlistDeleteDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    width: Math.min(TextSize.scaled(340, TextSize.step), parent ? parent.width - 40 : 340)
    padding: 22
    topPadding: 20

    Overlay.modal: Rectangle { color: Design.modalDim }

    background: Rectangle {
        radius: 14
        color: Design.panel
        border.width: 1
        border.color: Design.border
    }

    header: Text {
        objectName: "deleteDialogTitle"
        topPadding: 22
        leftPadding: 22
        rightPadding: 22
        text: dialog.title
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: TextSize.scaled(15, TextSize.step)
        font.weight: Font.Bold
        color: Design.primary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    contentItem: Column {
        spacing: 20

        Text {
            width: dialog.availableWidth
            text: qsTr("Your wallpaper files and saved wallpapers will remain in the library.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            anchors.right: parent.right
            spacing: 10

            // The destructive button first, then "Cancel".
            DialogButton {
                objectName: "deleteDialogConfirm"
                text: qsTr("Delete Playlist")
                destructive: true
                onClicked: {
                    dialog.confirmed()
                    dialog.close()
                }
            }
            DialogButton {
                objectName: "deleteDialogCancel"
                text: qsTr("Cancel")
                onClicked: dialog.close()
            }
        }
    }

    component DialogButton: PlainButton {
        id: button

        property bool destructive: false

        leftPadding: 16
        rightPadding: 16
        topPadding: 7
        bottomPadding: 7
        contentItem: Text {
            text: button.text
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            font.weight: Font.Medium
            // The look's red marks the button that destroys.
            color: button.destructive ? Design.favorite : Design.primary
            Accessible.ignored: true
        }
        background: Rectangle {
            radius: height / 2
            color: Design.surface
            border.width: 1
            border.color: Design.border
        }
    }
}
