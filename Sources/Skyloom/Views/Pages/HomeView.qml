// The home page: the hero carousel while something is featured, then one section per home
// rail in the model's order (a wallpaper rail, ranked for the popular one, or for the
// categories rail its heading over the category grid), in one list that scrolls without
// indicators. The pointer anywhere over the page, rails included, holds the carousel; the
// featured wallpapers' posters are fetched ahead when the page is shown and whenever
// their number changes.
import QtQuick
import Skyloom

Item {
    id: home

    // The carousel: its timer, the hero shown and the ringed thumbnail.
    readonly property alias carousel: carousel
    readonly property real heroHeight: Home.heroHeight(width)

    HeroCarousel {
        id: carousel
        objectName: "heroCarousel"
        hovered: pointer.hovered
    }
    PosterPrefetch {
        objectName: "heroPrefetch"
        items: Lists.hero
        byCount: true
    }
    HoverHandler {
        id: pointer
    }

    ListView {
        id: page
        objectName: "homeList"

        anchors.fill: parent
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        spacing: Home.railSpacing
        model: Lists.homeRails
        Accessible.role: Accessible.Pane
        Accessible.name: qsTr("Home")

        // Drawn under the rails: the hero's media and shade reach below its frame.
        header: Item {
            // The height the list placed the header with last.
            property real placedHeight: 0

            z: -1
            width: page.width
            height: (carousel.count > 0 ? home.heroHeight : 0) + Home.railsTop
            // The header grows and shrinks upwards: a page shown from its top (the hero
            // came or went) is shown from its new top.
            onHeightChanged: {
                if (page.contentY <= -placedHeight + 0.5) page.contentY = -height
                placedHeight = height
            }
            Component.onCompleted: placedHeight = height

            Loader {
                objectName: "heroLoader"
                width: parent.width
                height: home.heroHeight
                active: carousel.count > 0
                sourceComponent: HomeHero {
                    carousel: home.carousel
                }
            }
        }
        footer: Item {
            width: page.width
            height: Home.railsBottom
        }

        delegate: Loader {
            id: section

            required property string railId
            required property string title
            required property string subtitle
            required property bool isCategories
            required property bool isPopular
            required property bool hasHeadingAction

            objectName: "homeSection"
            width: page.width
            sourceComponent: isCategories ? categoriesSection : railSection

            Component {
                id: railSection
                WallpaperRow {
                    title: section.title
                    subtitle: section.subtitle
                    items: Lists.railItems(section.railId)
                    pageWidth: page.width
                    ranked: section.isPopular
                    headingAction: section.hasHeadingAction
                                   ? function() { AppModel.runHeadingAction(section.railId) } : null
                }
            }
            Component {
                id: categoriesSection
                Item {
                    implicitHeight: categories.implicitHeight

                    Column {
                        id: categories
                        x: Home.sidePadding
                        width: parent.width - 2 * Home.sidePadding
                        spacing: 30

                        SectionHeading {
                            title: section.title
                            subtitle: section.subtitle
                        }
                        CategoryGrid {
                            width: parent.width
                        }
                    }
                }
            }
        }
    }
}
