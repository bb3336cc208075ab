// The hero of the home page, as tall as its width asks: the featured wallpaper's playing preview
// (80 taller than the hero) under a four-stop shade (90 taller), the text block 0.53 of
// the height down ("FEATURED", the title, the facts, "View Wallpaper" and the heart), and
// the strip of thumbnails 150 above the bottom edge, the shown one ringed.
import QtQuick
import Skyloom

Item {
    id: hero

    required property HeroCarousel carousel

    readonly property var wallpaper: carousel.hero
    readonly property bool shown: wallpaper !== undefined

    height: Home.heroHeight(width)

    // A new hero makes a new media view (and player) instead of changing the old one.
    Repeater {
        model: hero.carousel.heroEntries
        delegate: WallpaperMedia {
            required property var modelData

            objectName: "heroMedia"
            width: hero.width
            height: Home.mediaHeight(hero.width)
            wallpaper: modelData
            preview: true
            playing: !AppModel.searchVisible
            showFailure: false
        }
    }

    Rectangle {
        objectName: "heroShade"
        width: hero.width
        height: Home.shadeHeight(hero.width)
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.22) }
            GradientStop { position: 0.3; color: "transparent" }
            GradientStop {
                position: 0.68
                color: Qt.rgba(Design.background.r, Design.background.g, Design.background.b, 0.35)
            }
            GradientStop { position: 1; color: Design.background }
        }
    }

    Column {
        objectName: "heroText"
        x: Home.sidePadding
        y: Home.textTop(hero.width)
        width: hero.width - 2 * Home.sidePadding
        spacing: 11
        visible: hero.shown

        Text {
            text: qsTr("FEATURED")
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(12, TextSize.step)
            font.weight: Font.Bold
            font.letterSpacing: 2.4
            color: Design.onMedia.secondaryText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "heroTitle"
            width: parent.width
            elide: Text.ElideRight
            text: hero.shown ? hero.wallpaper.title : ""
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(32, TextSize.step)
            font.weight: Font.Bold
            font.letterSpacing: -1
            color: Design.onMedia.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "heroFacts"
            text: hero.shown ? qsTr("%1   %2   %3").arg(hero.wallpaper.category).arg(hero.wallpaper.resolution)
                                                      .arg(hero.wallpaper.sizeText) : ""
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            font.weight: Font.Medium
            color: Design.onMedia.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            topPadding: 8
            spacing: 25

            WhiteButton {
                objectName: "viewWallpaper"
                anchors.verticalCenter: parent.verticalCenter
                title: qsTr("View Wallpaper")
                symbol: "arrow.up.right"
                onMedia: true
                onClicked: hero.carousel.openHero()
            }
            PlainButton {
                id: save
                objectName: "saveHero"
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Save wallpaper")
                help: qsTr("Save wallpaper")
                Accessible.checkable: true
                Accessible.checked: hero.carousel.favorite
                onClicked: hero.carousel.toggleFavorite()

                contentItem: Symbol {
                    objectName: "saveHeroSymbol"
                    name: hero.carousel.favorite ? "heart.fill" : "heart"
                    size: 22
                    color: hero.carousel.favorite ? Design.onMedia.favorite : Design.onMedia.secondaryText
                }
            }
        }
    }

    ListView {
        id: strip
        objectName: "heroThumbnails"

        y: Home.stripTop(hero.width)
        width: hero.width
        height: Home.thumbnailHeight
        orientation: ListView.Horizontal
        spacing: Home.thumbnailSpacing
        leftMargin: Home.sidePadding
        rightMargin: Home.sidePadding
        boundsBehavior: Flickable.StopAtBounds
        model: Lists.hero
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Featured wallpapers")

        delegate: PlainButton {
            id: thumbnail

            readonly property bool ringed: index === hero.carousel.ringedIndex

            objectName: "heroThumbnail"
            width: Home.thumbnailWidth
            height: Home.thumbnailHeight
            text: qsTr("Feature %1").arg(model.title)
            Accessible.selected: ringed
            onClicked: hero.carousel.select(index)

            contentItem: Item {
                // Rounded in its own painting: a layer would stay empty in the blurred copy
                // of the page that shows behind the search panel.
                Poster {
                    anchors.fill: parent
                    url: model.posterURL
                    radius: Home.thumbnailRadius
                }
                Rectangle {
                    objectName: "thumbnailRing"
                    anchors.fill: parent
                    radius: Home.thumbnailRadius
                    antialiasing: true
                    color: "transparent"
                    border.width: 2
                    border.color: thumbnail.ringed ? Design.onMedia.selectedRing : "transparent"
                }
            }
        }
    }
}
