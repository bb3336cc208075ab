// The facts of the wallpaper on the detail page, in a popover 300 wide below the
// information button: the title, the author, resolution and file size, and the quality
// the media plays in, which follows the user's setting while the popover is open.
import QtQuick
import QtQuick.Controls
import Skyloom

ArrowPopup {
    id: popover

    // The wallpaper value shown.
    property var wallpaper
    // Shown while true; closing it from outside reports `dismissed`.
    property bool shown: false
    signal dismissed()

    objectName: "infoPopover"
    width: 300
    inset: 20
    arrowEdge: Qt.TopEdge
    // Right-aligned under the button, the arrow at the button's centre.
    x: parent ? parent.width + 8 - width : 0
    y: parent ? parent.height + 4 : 0
    arrowX: parent ? parent.width / 2 - x : width / 2

    onShownChanged: shown ? open() : close()
    onClosed: if (shown) dismissed()

    contentItem: Column {
        spacing: 10

        Text {
            objectName: "infoTitle"
            width: parent.width
            wrapMode: Text.Wrap
            text: popover.wallpaper ? popover.wallpaper.title : ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Design.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "infoAuthor"
            width: parent.width
            wrapMode: Text.Wrap
            text: Detail.authorLine(popover.wallpaper ? popover.wallpaper.creator : "")
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Design.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "infoFacts"
            width: parent.width
            wrapMode: Text.Wrap
            text: popover.wallpaper ? Detail.factsLine(popover.wallpaper.resolution, popover.wallpaper.sizeText) : ""
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Design.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "infoQuality"
            width: parent.width
            wrapMode: Text.Wrap
            text: Detail.qualityLine(AppModel.originalQuality)
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
