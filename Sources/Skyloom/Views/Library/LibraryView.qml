// The Library page: one list that scrolls without indicators, so only the visible card rows
// are made. Above the rows: the playlists rail, the day/night and light/dark automation
// cards, and the collection's heading with its count and the four section chips; below
// them the chosen section's cards, or, for an empty section, its empty state (with
// "Import Wallpaper" among the imports). The page keeps only its three view flags; the
// section and the lists are the model's, and every entry to the page builds it afresh.
import QtQuick
import Skyloom

WallpaperGrid {
    id: page

    // The time popover of the day/night card is open.
    property bool showTimeSettings: false
    // The automation cards show their slot rows.
    property bool dayExpanded: true
    property bool appearanceExpanded: true

    objectName: "libraryView"
    name: qsTr("Library")
    items: Lists.libraryItems
    titleVisible: true
    sidePadding: 52
    showsIndicators: false
    // The sections above the rows change height (a playlist, a card's slots, the empty state).
    keepsTopDistance: true

    LibrarySummary { id: summary }

    header: Column {
        width: page.width
        topPadding: 148

        Column {
            id: blocks
            x: page.sidePadding
            width: page.rowWidth
            spacing: 46

            Column {
                objectName: "playlistsBlock"
                width: blocks.width
                spacing: 32

                SectionHeading {
                    title: qsTr("Wallpaper Playlists")
                    subtitle: qsTr("Create playlists and auto-rotate your favorite wallpapers")
                }
                PlaylistRail {
                    width: blocks.width
                    backdropId: summary.createCardWallpaperID
                }
            }

            ScheduleCard {
                objectName: "dayNightCard"
                width: blocks.width
                mode: "dayNight"
                title: qsTr("Day/Night Time Wallpaper")
                subtitle: qsTr("Automatically switch between two wallpapers based on time of day")
                first: "Day"
                second: "Night"
                firstID: AppModel.dayID
                secondID: AppModel.nightID
                expanded: page.dayExpanded
                timeSettingsShown: page.showTimeSettings
                onFoldToggled: page.dayExpanded = !page.dayExpanded
                onTimeSettingsRequested: (shown) => page.showTimeSettings = shown
            }
            ScheduleCard {
                objectName: "appearanceCard"
                width: blocks.width
                mode: "appearance"
                title: qsTr("Light/Dark Mode Wallpaper")
                subtitle: qsTr("Automatically switch between two wallpapers based on system light or dark mode")
                first: "Light"
                second: "Dark"
                firstID: AppModel.lightID
                secondID: AppModel.darkID
                expanded: page.appearanceExpanded
                onFoldToggled: page.appearanceExpanded = !page.appearanceExpanded
            }

            Column {
                objectName: "collectionBlock"
                width: blocks.width
                spacing: 27

                Item {
                    objectName: "collectionHeading"
                    width: blocks.width
                    height: Math.max(heading.height, chips.height)

                    SectionHeading {
                        id: heading
                        objectName: "collectionTitle"
                        anchors.verticalCenter: parent.verticalCenter
                        title: summary.heading
                        subtitle: summary.subtitle
                    }
                    Row {
                        id: chips
                        objectName: "sectionChips"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 7

                        Repeater {
                            model: summary.sectionTitles
                            delegate: Chip {
                                required property string modelData
                                objectName: "chip-" + modelData
                                title: modelData
                                selected: AppModel.librarySection === modelData
                                onClicked: AppModel.librarySection = modelData
                            }
                        }
                    }
                }
                EmptyState {
                    objectName: "libraryEmpty"
                    visible: summary.count === 0
                    width: blocks.width
                    // The texts follow the section only while shown: a hidden text still
                    // lays itself out on every change.
                    symbol: visible ? summary.emptySymbol : ""
                    title: visible ? summary.emptyTitle : ""
                    subtitle: visible ? summary.emptySubtitle : ""
                }
                // Put in and taken out rather than hidden, so it is never in the way.
                Loader {
                    objectName: "importButtonLoader"
                    width: blocks.width
                    active: summary.count === 0 && summary.importButton
                    visible: active
                    sourceComponent: Item {
                        width: blocks.width
                        height: importButton.height

                        WhiteButton {
                            id: importButton
                            objectName: "importWallpaper"
                            anchors.horizontalCenter: parent.horizontalCenter
                            title: qsTr("Import Wallpaper")
                            symbol: "plus"
                            onClicked: AppModel.importFiles()
                        }
                    }
                }
            }
        }

        // Between the heading and the first row of cards.
        Item {
            width: 1
            height: summary.count === 0 ? 0 : 27
        }
    }

    footer: Item { width: 1; height: 70 }
}
