// One playlist on the Library page's rail: the first wallpaper's poster (or a flat
// placeholder), a shade towards the bottom, the name on one line, the summary, the primary
// control (add wallpapers to an empty playlist, else play or stop it) and the options menu
// ("Edit Playlist…", "Delete Playlist…"). Deleting asks first; the question lives in the
// card, which the rail keeps by playlist id, so it stays open while the state changes.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: card

    // A row of `Lists.playlists`.
    property var entry
    property bool confirmingDelete: false
    readonly property real radius: 20

    width: TextSize.scaledAs(355, "body", TextSize.step)
    height: TextSize.scaledAs(200, "body", TextSize.step)
    Accessible.role: Accessible.Grouping
    Accessible.name: entry.name
    Accessible.description: entry.summary

    onConfirmingDeleteChanged: confirmingDelete ? confirmation.open() : confirmation.close()

    Poster {
        objectName: "playlistPoster"
        anchors.fill: parent
        visible: card.entry.posterURL.toString() !== ""
        url: card.entry.posterURL
        radius: card.radius
    }
    Rectangle {
        objectName: "playlistPlaceholder"
        anchors.fill: parent
        visible: card.entry.posterURL.toString() === ""
        radius: card.radius
        color: Design.onMedia.placeholder
    }
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.85) }
        }
    }
    Rectangle {
        objectName: "playlistRing"
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: card.entry.playing ? 2 : 1
        border.color: card.entry.playing ? Design.onMedia.selectedRing : Design.onMedia.idleRing
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        spacing: 9

        Text {
            objectName: "playlistName"
            width: parent.width
            text: card.entry.name
            textFormat: Text.PlainText
            maximumLineCount: 1
            elide: Text.ElideRight
            font.pixelSize: TextSize.scaled(21, TextSize.step)
            font.weight: Font.Bold
            color: Design.onMedia.text
            Accessible.ignored: true
        }
        Text {
            objectName: "playlistSummary"
            width: parent.width
            text: card.entry.summary
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: TextSize.scaled(12, TextSize.step)
            color: Design.onMedia.secondaryText
            Accessible.ignored: true
        }
        Item {
            width: parent.width
            height: Math.max(primary.height, options.height)

            WhiteButton {
                id: primary
                objectName: "playlistPrimary"
                anchors.verticalCenter: parent.verticalCenter
                onMedia: true
                title: card.entry.empty ? qsTr("Add Wallpapers") : card.entry.playing ? qsTr("Stop") : qsTr("Play")
                symbol: card.entry.empty ? "plus" : card.entry.playing ? "stop.fill" : "play.fill"
                onClicked: {
                    if (card.entry.empty) AppModel.editPlaylist(card.entry.id)
                    else if (card.entry.playing) AppModel.stopAutomation()
                    else AppModel.startPlaylist(card.entry.id)
                }
            }
            SymbolButton {
                id: options
                objectName: "playlistOptions"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                symbol: "ellipsis.circle"
                size: 22
                label: qsTr("Playlist options")
                foreground: Design.onMedia.text
                onClicked: menu.popup(options, 0, options.height)
            }
        }
    }

    PopupMenu {
        id: menu
        objectName: "playlistMenu"

        PopupMenuItem {
            text: qsTr("Edit Playlist…")
            onTriggered: AppModel.editPlaylist(card.entry.id)
        }
        PopupMenuItem {
            text: qsTr("Delete Playlist…")
            // Destructive: in the look's red, as the question's own button.
            textColor: Design.favorite
            onTriggered: card.confirmingDelete = true
        }
    }

    PlaylistDeleteDialog {
        id: confirmation
        title: card.entry.deleteTitle
        onClosed: card.confirmingDelete = false
        onConfirmed: AppModel.deletePlaylist(card.entry.id)
    }
}
