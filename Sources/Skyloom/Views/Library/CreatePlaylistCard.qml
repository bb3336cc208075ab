// The first card of the playlists rail: a button as large as a playlist card that asks the
// model for the create-playlist sheet. Behind its dashed outline plays the muted preview of
// one chosen wallpaper, only while the model knows it, dimmed under the centred capsule
// label "Create Playlist".
import QtQuick
import QtQuick.Shapes
import Qt5Compat.GraphicalEffects
import Skyloom

PlainButton {
    id: card

    // The wallpaper whose preview plays behind the label.
    property string backdropId
    readonly property real radius: 20

    objectName: "createPlaylistCard"
    text: qsTr("Create Playlist")
    width: TextSize.scaledAs(355, "body", TextSize.step)
    height: TextSize.scaledAs(200, "body", TextSize.step)

    onClicked: AppModel.creatingPlaylist = true

    WallpaperStatus {
        id: backdrop
        wallpaperId: card.backdropId
    }

    contentItem: Item {
        Loader {
            id: media
            objectName: "createCardMedia"
            anchors.fill: parent
            active: backdrop.wallpaper !== undefined
            // Drawn through the rounded mask below.
            visible: false
            sourceComponent: WallpaperMedia {
                wallpaper: backdrop.wallpaper
                preview: true
                playing: true
                showFailure: false
            }
        }
        Rectangle {
            id: roundedShape
            anchors.fill: parent
            radius: card.radius
            visible: false
        }
        OpacityMask {
            anchors.fill: parent
            visible: media.active
            source: media
            maskSource: roundedShape
        }
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: Qt.rgba(0, 0, 0, 0.25)
        }
        Shape {
            id: outline
            anchors.fill: parent
            antialiasing: true
            // The rounded rectangle half a pixel inside the card, so the line is not cut.
            ShapePath {
                id: path
                readonly property real left: 0.5
                readonly property real top: 0.5
                readonly property real right: outline.width - 0.5
                readonly property real bottom: outline.height - 0.5
                readonly property real r: card.radius - 0.5
                strokeColor: Design.onMedia.faintText
                strokeWidth: 1
                strokeStyle: ShapePath.DashLine
                // In units of the stroke's width: 5 drawn, 6 left out.
                dashPattern: [5, 6]
                fillColor: "transparent"
                startX: path.left + path.r; startY: path.top
                PathLine { x: path.right - path.r; y: path.top }
                PathArc { x: path.right; y: path.top + path.r; radiusX: path.r; radiusY: path.r }
                PathLine { x: path.right; y: path.bottom - path.r }
                PathArc { x: path.right - path.r; y: path.bottom; radiusX: path.r; radiusY: path.r }
                PathLine { x: path.left + path.r; y: path.bottom }
                PathArc { x: path.left; y: path.bottom - path.r; radiusX: path.r; radiusY: path.r }
                PathLine { x: path.left; y: path.top + path.r }
                PathArc { x: path.left + path.r; y: path.top; radiusX: path.r; radiusY: path.r }
            }
        }
        Rectangle {
            anchors.centerIn: parent
            width: label.implicitWidth + 30
            height: label.implicitHeight + 16
            radius: height / 2
            color: Design.onMedia.controlSurface

            Row {
                id: label
                anchors.centerIn: parent
                spacing: 7

                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "plus"
                    size: 13
                    font.weight: Font.Medium
                    color: Design.onMedia.controlLabel
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.text
                    textFormat: Text.PlainText
                    font.pixelSize: TextSize.scaled(13, TextSize.step)
                    font.weight: Font.Medium
                    color: Design.onMedia.controlLabel
                    Accessible.ignored: true
                }
            }
        }
    }
}
