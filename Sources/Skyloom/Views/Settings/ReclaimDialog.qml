// The confirmation before reclaiming space: "Remove <n> downloaded wallpaper(s)?", what is
// kept, the destructive "Remove and free <bytes>" (which only calls the model's reclaim)
// and "Cancel" (also Escape). The title and the amount are the model's at the moment
// they are drawn. Either button closes it.
import QtQuick
import QtQuick.Controls
import Skyloom

Dialog {
    id: dialog

    required property SettingsFacts facts

    objectName: "reclaimDialog"
    modal: true
    closePolicy: Popup.CloseOnEscape
    x: Math.round((parent.width - width) / 2)
    y: Math.round((parent.height - height) / 2)
    // 320 wide, wider where a larger text makes the confirmation need more.
    width: Math.min(parent.width - 60, Math.max(320, confirm.implicitWidth + leftPadding + rightPadding))
    padding: 20
    topPadding: 22
    title: facts.reclaimTitle

    Overlay.modal: Rectangle {
        color: Design.modalDim
    }

    background: Rectangle {
        radius: 14
        color: Design.panel
        border.width: 1
        border.color: Design.border
    }

    header: null

    contentItem: Column {
        spacing: 14

        Text {
            objectName: "reclaimTitle"
            width: parent.width
            text: dialog.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            font.weight: Font.Bold
            color: Design.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            width: parent.width
            text: dialog.facts.reclaimMessage
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: TextSize.scaled(11, TextSize.step)
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Column {
            width: parent.width
            spacing: 8

            SettingsButton {
                id: confirm
                objectName: "confirmReclaim"
                width: parent.width
                title: dialog.facts.reclaimConfirmation
                foreground: Design.named.red
                onClicked: {
                    AppModel.reclaimDownloadSpace()
                    dialog.close()
                }
            }
            SettingsButton {
                objectName: "cancelReclaim"
                width: parent.width
                title: "Cancel"
                onClicked: dialog.close()
            }
        }
    }
}
