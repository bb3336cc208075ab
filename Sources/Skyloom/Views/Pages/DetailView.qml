// The page of one wallpaper: the first screen is its playing media, exactly the content
// area's height, under a soft shade, with the information button in the top-right corner
// and the capsule of controls near the bottom; below the fold, "Similar Wallpapers" over
// a card grid that the model fills once per page. The page is one list without a scroll
// indicator (the grid's rows are made as they come into view). Its own state is only
// whether the media plays, which popover is open and the similar list; the container
// makes a new page for another wallpaper.
import QtQuick
import QtQuick.Controls
import Skyloom

WallpaperGrid {
    id: detailView

    // The wallpaper shown (a `wallpaper` value), fixed for the page's life.
    required property var wallpaper
    // The size of the main window's content area.
    property size size: Qt.size(width, height)
    property bool playing: true
    property bool playlistPopover: false
    property bool infoPopover: false
    // The similar wallpapers (a wallpaper list), empty until the page's task has run.
    readonly property alias similar: similarTask.items
    // The capsule of controls, once the header is made.
    property Item controls: null
    // The answers of the model about the wallpaper, which the controls follow.
    readonly property WallpaperStatus status: wallpaperStatus
    // The user has scrolled away from the first screen.
    property bool scrolledAway: false

    objectName: "detailView"
    name: "Similar Wallpapers"
    items: similarTask.items
    titleVisible: false
    sidePadding: 52
    showsIndicators: false
    Accessible.name: "Similar Wallpapers"
    onMovementEnded: scrolledAway = !atYBeginning

    WallpaperStatus {
        id: wallpaperStatus
        wallpaperId: detailView.wallpaper ? detailView.wallpaper.id : ""
    }
    SimilarWallpapers {
        id: similarTask
        wallpaperId: detailView.wallpaper ? detailView.wallpaper.id : ""
    }

    header: Column {
        width: detailView.width
        // A list keeps its first row in place when the header grows (a larger text size):
        // the first screen stays the media unless the user scrolled away.
        onHeightChanged: if (!detailView.scrolledAway) Qt.callLater(detailView.positionViewAtBeginning)

        Item {
            id: mediaArea
            objectName: "mediaArea"
            width: parent.width
            height: detailView.size.height

            WallpaperMedia {
                objectName: "detailMedia"
                anchors.centerIn: parent
                width: detailView.size.width
                height: detailView.size.height
                wallpaper: detailView.wallpaper
                preview: false
                playing: detailView.playing
                showFailure: true
            }
            // The shade takes no clicks: a rectangle without a handler lets them through.
            Rectangle {
                objectName: "shade"
                anchors.fill: parent
                gradient: Gradient {
                    GradientStop { position: 0.5; color: "transparent" }
                    GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.28) }
                }
            }
            PlainButton {
                id: infoButton
                objectName: "infoButton"
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.topMargin: 18
                anchors.rightMargin: 18
                padding: 8
                implicitWidth: Math.max(implicitContentWidth, implicitContentHeight) + 16
                implicitHeight: implicitWidth
                text: "Wallpaper information"
                onClicked: detailView.infoPopover = !detailView.infoPopover

                contentItem: Symbol {
                    name: "info.circle"
                    size: 15
                    color: Design.onMedia.text
                }
                background: Rectangle {
                    radius: width / 2
                    color: Qt.rgba(0, 0, 0, 0.22)
                }

                InfoPopover {
                    wallpaper: detailView.wallpaper
                    shown: detailView.infoPopover
                    onDismissed: detailView.infoPopover = false
                }
            }
            DetailControls {
                page: detailView
                Component.onCompleted: detailView.controls = this
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 34
                availableWidth: mediaArea.width - 48
            }
        }
        Item { width: 1; height: 58 }
        SectionHeading {
            x: detailView.sidePadding
            title: "Similar Wallpapers"
            subtitle: "Picked to complement this one."
        }
        Item { width: 1; height: 28 }
    }
    footer: Item { width: 1; height: 40 }
}
