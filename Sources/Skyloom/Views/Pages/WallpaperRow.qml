// One rail of the home page: the heading (a button when the rail has a heading action)
// with the two arrows at its end, above a horizontal row of cards that comes to rest with
// a card at its leading edge. The arrows move by three cards with a 0.3 s ease-in-out
// scroll; a ranked rail numbers its cards. `visibleID` is the id of the card at the
// leading edge (empty: none), the rail's only state.
import QtQuick
import Qt5Compat.GraphicalEffects
import Skyloom

Column {
    id: rail

    property string title
    property string subtitle
    // A wallpaper list (`Lists.railItems(id)`).
    property QtObject items: null
    // The width of the page that holds the rail: it sets the card width.
    property real pageWidth: 0
    property bool ranked: false
    // Run by a click on the heading; null: the heading is no button.
    property var headingAction: null
    property string visibleID: ""

    // Where `visibleID` stands in `items` (0 when it stands nowhere).
    readonly property int index: {
        cards.count  // follows the list's changes
        return visibleID === "" || !items ? 0 : Math.max(items.indexOf(visibleID), 0)
    }
    readonly property real cardWidth: Cards.railCardWidth(pageWidth)
    readonly property real margin: 48
    readonly property real cardSpacing: 24
    // Whether an arrow's scroll or the rest after a free scroll is under way.
    readonly property bool scrolling: scroll.running

    width: pageWidth
    spacing: 30

    // Shows the card `target` at the leading edge and makes it the visible one.
    function moveTo(target) {
        const id = rail.items ? rail.items.idAt(target) : ""
        if (id === "") return
        rail.visibleID = id
        scroll.stop()
        scroll.to = Cards.railOffset(target, cards.count, cardWidth, cardSpacing, margin, cards.width)
        scroll.start()
    }

    Item {
        width: rail.width
        height: Math.max(heading.height, arrows.height)

        Loader {
            id: heading
            x: rail.margin
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: rail.headingAction ? headingButton : headingText
        }
        Component {
            id: headingText
            SectionHeading { title: rail.title; subtitle: rail.subtitle }
        }
        Component {
            id: headingButton
            PlainButton {
                objectName: "railHeading"
                text: rail.title
                contentItem: SectionHeading { title: rail.title; subtitle: rail.subtitle }
                onClicked: rail.headingAction()
            }
        }
        Row {
            id: arrows
            anchors.right: parent.right
            anchors.rightMargin: rail.margin
            anchors.verticalCenter: parent.verticalCenter
            spacing: 18

            RailArrow {
                objectName: "previousArrow"
                symbol: "chevron.left"
                text: "Previous " + rail.title
                enabled: rail.index !== 0
                onClicked: rail.moveTo(Cards.railPreviousTarget(rail.index))
            }
            RailArrow {
                objectName: "nextArrow"
                symbol: "chevron.right"
                text: "Next " + rail.title
                enabled: rail.index < Cards.railLastStart(cards.count)
                onClicked: rail.moveTo(Cards.railNextTarget(rail.index, cards.count))
            }
        }
    }

    ListView {
        id: cards
        objectName: "railCards"

        width: rail.width
        height: rail.cardWidth * 9 / 16
        orientation: ListView.Horizontal
        spacing: rail.cardSpacing
        leftMargin: rail.margin
        rightMargin: rail.margin
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        model: rail.items
        Accessible.role: Accessible.List
        Accessible.name: rail.title

        // A free scroll comes to rest with the nearest card at the leading edge.
        onMovementEnded: {
            const target = Cards.railLeadingIndex(contentX + rail.margin, rail.cardWidth + rail.cardSpacing, count)
            rail.moveTo(target)
        }

        NumberAnimation {
            id: scroll
            target: cards
            property: "contentX"
            duration: 300
            easing.type: Easing.InOutQuad
        }

        delegate: Item {
            id: slot

            readonly property string wallpaperId: card.wallpaperId

            width: rail.cardWidth
            height: cards.height

            // A card waiting in the pool for reuse is only not drawn: hidden, it reads as
            // invisible to assistive technology and takes no press.
            ListView.onPooled: slot.visible = false
            ListView.onReused: slot.visible = true

            WallpaperCard {
                id: card
                anchors.fill: parent
                entry: model
            }
            Text {
                objectName: "rankLabel"
                visible: rail.ranked
                anchors.left: parent.left
                anchors.leftMargin: 16
                anchors.bottom: parent.bottom
                text: qsTr("%1").arg(index + 1)
                textFormat: Text.PlainText
                font.pixelSize: TextSize.scaled(72, TextSize.step)
                font.weight: Font.ExtraBold
                color: Design.onMedia.selectedRing
                Accessible.ignored: true
                layer.enabled: visible
                layer.effect: DropShadow {
                    radius: 5
                    samples: 11
                    color: Qt.rgba(0, 0, 0, 0.33)
                    horizontalOffset: 0
                    verticalOffset: 0
                }
            }
        }
    }
}
