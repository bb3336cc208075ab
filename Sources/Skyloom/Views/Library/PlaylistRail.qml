// The playlists rail: a row that scrolls sideways without indicators, 22 between cards:
// the create-playlist card, then one card per stored playlist in stored order. The cards
// follow `Lists.playlists`, which changes by playlist id, so a card (and its open delete
// question) lives as long as its playlist.
import QtQuick
import Skyloom

Flickable {
    id: rail

    // The wallpaper whose preview plays behind the create card.
    property string backdropId

    objectName: "playlistRail"
    height: cards.height
    contentWidth: cards.width
    contentHeight: cards.height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Accessible.role: Accessible.List
    Accessible.name: qsTr("Wallpaper Playlists")

    Row {
        id: cards
        spacing: 22

        CreatePlaylistCard {
            anchors.verticalCenter: parent.verticalCenter
            backdropId: rail.backdropId
        }
        Repeater {
            objectName: "playlistCards"
            model: Lists.playlists
            delegate: PlaylistCard {
                objectName: "playlist-" + model.id
                anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                entry: model
            }
        }
    }
}
