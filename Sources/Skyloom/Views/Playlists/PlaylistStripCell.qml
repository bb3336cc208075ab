// One wallpaper of the playlist strip: its poster (112 × 63, radius 8) over a row of plain
// controls: move earlier, its 1-based position, move later, remove. An id the model does
// not know draws nothing and takes no room, yet keeps its place in the list. The cell is
// one accessible group named by the wallpaper's title.
import QtQuick
import Skyloom

Column {
    id: cell

    required property string wallpaperId
    // The 0-based place of the id in the whole list, and whether it is the list's last.
    required property int position
    required property bool last

    signal moveEarlier()
    signal moveLater()
    signal remove()

    readonly property bool resolved: status.wallpaper !== undefined

    objectName: "stripCell"
    visible: resolved
    spacing: 5
    Accessible.role: Accessible.Grouping
    Accessible.name: resolved ? status.wallpaper.title : ""

    WallpaperStatus {
        id: status
        wallpaperId: cell.wallpaperId
    }

    Poster {
        anchors.horizontalCenter: parent.horizontalCenter
        width: 112
        height: 63
        radius: 8
        url: cell.resolved ? status.posterURL : ""
    }
    Row {
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 6

        SymbolButton {
            objectName: "moveEarlier"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            size: 11
            label: qsTr("Move earlier in the playlist")
            enabled: cell.position > 0
            onClicked: cell.moveEarlier()
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: String(cell.position + 1)
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaledAs(11, "caption", TextSize.step)
            color: Design.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Position %1").arg(cell.position + 1)
        }
        SymbolButton {
            objectName: "moveLater"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.right"
            size: 11
            label: qsTr("Move later in the playlist")
            enabled: !cell.last
            onClicked: cell.moveLater()
        }
        SymbolButton {
            objectName: "removeFromPlaylist"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "xmark"
            size: 11
            label: qsTr("Remove from the playlist")
            onClicked: cell.remove()
        }
    }
}
