// "Add to playlist" on the detail page: a popover above its button listing the user's
// playlists by name in their stored order ("No playlist found" without any); choosing one
// adds the wallpaper to it and closes the popover. It makes no playlist.
import QtQuick
import QtQuick.Controls
import Skyloom

ArrowPopup {
    id: popover

    property string wallpaperId
    // Shown while true; closing it from outside, or a choice, reports `dismissed`.
    property bool shown: false
    signal dismissed()

    objectName: "playlistPopover"
    width: Math.max(170, list.implicitWidth + leftPadding + rightPadding)
    inset: 16
    arrowEdge: Qt.BottomEdge
    // Centred above the button, the arrow at the button's centre.
    x: parent ? (parent.width - width) / 2 : 0
    y: parent ? -height - 4 : 0
    arrowX: parent ? parent.width / 2 - x : width / 2

    onShownChanged: shown ? open() : close()
    onClosed: if (shown) dismissed()

    contentItem: Column {
        id: list
        spacing: 12

        Text {
            objectName: "playlistHeading"
            text: "Add to playlist"
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(12, TextSize.step)
            font.weight: Font.DemiBold
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "noPlaylist"
            visible: playlists.count === 0
            text: "No playlist found"
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        Repeater {
            id: playlists
            model: Lists.playlists
            delegate: PlainButton {
                objectName: "playlist-" + model.id
                text: model.name
                contentItem: Text {
                    text: model.name
                    textFormat: Text.PlainText
                    font.pixelSize: TextSize.scaled(13, TextSize.step)
                    color: Design.primary
                    Accessible.ignored: true
                }
                onClicked: {
                    AppModel.addToPlaylist(popover.wallpaperId, model.id)
                    popover.dismissed()
                }
            }
        }
    }
}
