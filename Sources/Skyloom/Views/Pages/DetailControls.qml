// The capsule of controls on the detail page, in one row: back, the title over its facts,
// export, quality, add to playlist, save, set or remove, and (a video only) the lock
// screen; a secondary click opens its context menu. Everything it shows follows the model
// (`WallpaperStatus` and the settings); its only state is the page's `playing` and
// `playlistPopover`.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: controls

    // The page whose wallpaper and view state the controls show and change.
    required property Item page
    // The widest the capsule may be: the title block gives way down to its minimum.
    property real availableWidth: 1000

    readonly property var wallpaper: page.wallpaper
    readonly property string wallpaperId: wallpaper ? wallpaper.id : ""
    readonly property bool isVideo: wallpaper ? wallpaper.isVideo : false
    readonly property WallpaperStatus status: page.status
    readonly property var quality: Detail.qualityButton(AppModel.originalQuality, status.previewAvailable)
    // The context menu while it is open.
    property DetailControlsMenu menu: null

    readonly property real padding: 23
    // Everything but the title block: the other elements, the gaps and the padding.
    readonly property real fixedWidth: back.implicitWidth + exportButton.implicitWidth
        + qualityButton.implicitWidth + playlistButton.implicitWidth + saveButton.implicitWidth
        + setButton.implicitWidth + (isVideo ? lockButton.implicitWidth + row.spacing : 0)
        + row.spacing * 6 + padding * 2

    objectName: "detailControls"
    implicitWidth: row.implicitWidth + padding * 2
    implicitHeight: row.implicitHeight + 30
    width: implicitWidth
    height: implicitHeight

    function openMenu(x, y) {
        if (controls.menu) controls.menu.close()
        const menu = menuComponent.createObject(controls)
        menu.closed.connect(function() {
            if (!controls) return
            if (controls.menu === menu) controls.menu = null
            menu.destroy()
        })
        controls.menu = menu
        menu.popup(controls, x, y)
    }

    Component {
        id: menuComponent
        DetailControlsMenu {
            wallpaperId: controls.wallpaperId
            isVideo: controls.isVideo
            playing: controls.page.playing
            onTogglePlaying: controls.page.playing = !controls.page.playing
        }
    }

    // The platform's thin material: the panel colour, translucent, over the media.
    Rectangle {
        objectName: "capsule"
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(Design.panel.r, Design.panel.g, Design.panel.b, 0.72)
        border.width: 1
        border.color: Design.separator
    }

    Row {
        id: row
        x: controls.padding
        anchors.verticalCenter: parent.verticalCenter
        spacing: 21

        SymbolButton {
            id: back
            objectName: "backButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "chevron.left"
            size: 17
            weight: Font.DemiBold
            label: "Back to wallpapers"
            help: "Back"
            onClicked: AppModel.closeDetail()
        }
        Column {
            objectName: "titleBlock"
            anchors.verticalCenter: parent.verticalCenter
            // At a large text size the facts can outgrow the widest block: the block then
            // grows to hold them while the window has room, rather than cutting a fact.
            width: Math.max(Detail.titleBlockWidth(controls.availableWidth - controls.fixedWidth),
                            Math.min(facts.implicitWidth, controls.availableWidth - controls.fixedWidth))
            spacing: 7

            Text {
                objectName: "detailTitle"
                width: parent.width
                text: controls.wallpaper ? controls.wallpaper.title : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: TextSize.scaled(14, TextSize.step)
                font.weight: Font.Bold
                color: Design.primary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Row {
                id: facts
                objectName: "facts"
                width: parent.width
                clip: true
                spacing: 12

                Repeater {
                    model: controls.wallpaper ? [
                        { symbol: "rectangle.split.3x1", text: controls.wallpaper.resolution },
                        { symbol: "doc", text: controls.wallpaper.sizeText }
                    ].concat(controls.isVideo
                             ? [{ symbol: "clock", text: Detail.durationLabel(controls.wallpaper.durationText) }]
                             : []) : []
                    delegate: Row {
                        objectName: "fact-" + modelData.symbol
                        spacing: 4
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.text

                        Symbol {
                            anchors.verticalCenter: parent.verticalCenter
                            name: modelData.symbol
                            size: 10
                            font.weight: Font.Medium
                            color: Qt.rgba(Design.primary.r, Design.primary.g, Design.primary.b, 0.85)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.text
                            textFormat: Text.PlainText
                            font.pixelSize: TextSize.scaled(10, TextSize.step)
                            font.weight: Font.Medium
                            color: Qt.rgba(Design.primary.r, Design.primary.g, Design.primary.b, 0.85)
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }
        SymbolButton {
            id: exportButton
            objectName: "exportButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "square.and.arrow.up"
            label: "Export original"
            help: "Export original"
            onClicked: AppModel.exportOriginal(controls.wallpaperId)
        }
        SymbolButton {
            id: qualityButton
            objectName: "qualityButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: controls.quality.symbol
            size: 22
            label: controls.quality.label
            help: controls.quality.help
            enabled: controls.quality.enabled
            onClicked: AppModel.originalQuality = !AppModel.originalQuality
        }
        SymbolButton {
            id: playlistButton
            objectName: "playlistButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "switch.2"
            label: "Add to playlist"
            onClicked: controls.page.playlistPopover = !controls.page.playlistPopover

            PlaylistPopover {
                wallpaperId: controls.wallpaperId
                shown: controls.page.playlistPopover
                onDismissed: controls.page.playlistPopover = false
            }
        }
        SymbolButton {
            id: saveButton
            objectName: "saveButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: controls.status.favorite ? "heart.fill" : "heart"
            foreground: controls.status.favorite ? Design.favorite : Design.primary
            label: controls.status.favorite ? "Unsave wallpaper" : "Save wallpaper"
            help: "Save wallpaper"
            onClicked: AppModel.toggleFavorite(controls.wallpaperId)
        }
        WhiteButton {
            id: setButton
            objectName: "setButton"
            anchors.verticalCenter: parent.verticalCenter
            title: controls.status.applied ? "Remove Wallpaper" : "Set Wallpaper"
            onMedia: false
            enabled: !controls.status.busy
            onClicked: {
                if (controls.status.applied) AppModel.remove(controls.wallpaperId)
                else AppModel.apply(controls.wallpaperId, undefined)
            }
        }
        SymbolButton {
            id: lockButton
            objectName: "lockButton"
            anchors.verticalCenter: parent.verticalCenter
            visible: controls.isVideo
            symbol: "lock.desktopcomputer"
            size: 19
            label: "Set Lock Screen"
            help: "Set Lock Screen…"
            onClicked: AppModel.prepareLockScreen(controls.wallpaperId)
        }
    }

    // The context menu takes the right button only, over the whole capsule.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => controls.openMenu(mouse.x, mouse.y)
    }
    Keys.onMenuPressed: openMenu(width / 2, height / 2)
}
