// The tile of one wallpaper: its poster at 16:9 clipped to radius 24, the title layer
// (always, its shade then painted with the poster, or while hovered), the marker layer
// (the selected look, else the heart and, while hovered, the downloads), the ring, and
// the context menu of the wallpaper's actions. A click runs the caller's `action`, else
// opens the detail page. It reads one row of a wallpaper list (`entry: model` in a
// delegate), whose roles follow the model. The caller's action is `clickAction` (a
// button's `action` is Qt's own).
import QtQuick
import Skyloom

PlainButton {
    id: card

    // A row of a wallpaper list: `wallpaperId`, `title`, `category`, `resolution`,
    // `downloads`, `isVideo`, `posterURL`, `favorite`, `canRemoveDownload`.
    property var entry
    property bool showTitle: false
    property bool selected: false
    // Replaces opening the detail page on click, called with the card's id; null: none.
    property var clickAction: null
    // `hovered` is the control's own: it follows the pointer at once.
    // The context menu while it is open.
    property WallpaperCardMenu menu: null

    readonly property string wallpaperId: entry ? entry.wallpaperId : ""
    readonly property bool favorite: entry ? entry.favorite : false

    objectName: "wallpaperCard"
    implicitWidth: 360
    implicitHeight: width * 9 / 16
    text: entry ? Cards.accessibleName(entry.title, entry.category, entry.resolution) : ""
    Accessible.selected: selected

    onClicked: {
        if (card.clickAction) card.clickAction(card.wallpaperId)
        else AppModel.open(card.wallpaperId)
    }
    Keys.onMenuPressed: card.openMenu(width / 2, height / 2)

    function openMenu(x, y) {
        if (card.menu) card.menu.close()
        const menu = menuComponent.createObject(card)
        menu.closed.connect(function() {
            // A card that goes takes its menu with it.
            if (!card) return
            if (card.menu === menu) card.menu = null
            menu.destroy()
        })
        card.menu = menu
        menu.popup(card, x, y)
    }

    // The context menu. It takes the right button's press, so that a right click never
    // reaches the button as a click (a Qt 6.4 button would take it).
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => card.openMenu(mouse.x, mouse.y)
    }

    Component {
        id: menuComponent
        WallpaperCardMenu {
            wallpaperId: card.wallpaperId
            favorite: card.favorite
            isVideo: card.entry ? card.entry.isVideo : false
            canRemoveDownload: card.entry ? card.entry.canRemoveDownload : false
        }
    }

    background: null
    contentItem: Item {
        // Every layer that reaches the card's edge is drawn in the rounded rectangle itself
        // (an offscreen layer per card would cost each frame); the texts and symbols keep
        // clear of the corners.
        Item {
            id: layers
            anchors.fill: parent

            Poster {
                objectName: "poster"
                anchors.fill: parent
                smooth: false
                radius: 24
                // A title always shown has its shade painted with the picture.
                shade: card.showTitle
                url: card.entry ? card.entry.posterURL : ""
            }
            Item {
                objectName: "cardTitleLayer"
                anchors.fill: parent
                visible: card.hovered || card.showTitle

                // While hovered, the same shade as the poster's own: it darkens only the
                // lower half, the rectangle starting one corner above the middle, so that
                // its rounded top lies in the clear part and no fully clear pixel is drawn.
                Rectangle {
                    id: shade
                    visible: !card.showTitle
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    height: Math.min(card.height, card.height / 2 + radius)
                    radius: 24
                    antialiasing: true
                    gradient: Gradient {
                        GradientStop { position: shade.height > 0 ? 1 - card.height / 2 / shade.height : 0; color: "transparent" }
                        GradientStop { position: 1.0; color: Design.onMedia.titleShade }
                    }
                }
                Column {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 18
                    spacing: 4

                    Text {
                        text: "Category"
                        textFormat: Text.PlainText
                        font.pixelSize: TextSize.scaledAs(10, "caption", TextSize.step)
                        font.weight: Font.DemiBold
                        color: Design.onMedia.mutedText
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "cardTitle"
                        width: parent.width
                        text: card.entry ? card.entry.title : ""
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: TextSize.scaledAs(14, "body", TextSize.step)
                        font.weight: Font.DemiBold
                        color: Design.onMedia.text
                        Accessible.ignored: true
                    }
                }
            }
            Rectangle {
                anchors.fill: parent
                visible: card.selected
                radius: 24
                antialiasing: true
                color: Qt.rgba(0, 0, 0, 0.18)
            }
            Symbol {
                objectName: "cardCheck"
                visible: card.selected
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 13
                name: "checkmark.circle.fill"
                size: 28
                role: "largeTitle"
                color: Design.onMedia.text
            }
            Column {
                objectName: "cardBadge"
                visible: !card.selected && (card.hovered || card.favorite)
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 15
                spacing: 4

                Symbol {
                    objectName: "cardHeart"
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: card.favorite ? "heart.fill" : "heart"
                    size: 21
                    role: "title"
                    color: card.favorite ? Design.onMedia.favorite : Design.onMedia.text
                }
                Text {
                    objectName: "cardDownloads"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: card.hovered
                    // Worked out only while shown (a hidden text still lays itself out).
                    text: visible ? Cards.downloadsText(card.entry ? card.entry.downloads : 0) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: TextSize.scaledAs(10, "caption", TextSize.step)
                    font.weight: Font.Bold
                    color: Design.onMedia.text
                    Accessible.ignored: true
                }
            }
        }
        Rectangle {
            objectName: "cardRing"
            anchors.fill: parent
            radius: 24
            antialiasing: true
            color: "transparent"
            border.width: card.selected ? 2 : 1
            border.color: card.selected ? Design.onMedia.selectedRing
                                        : card.hovered ? Design.onMedia.hoverRing : Design.onMedia.idleRing
        }
    }
}
