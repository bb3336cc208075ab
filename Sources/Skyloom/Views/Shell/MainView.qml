// The main window's content, all of it following the model: the background; the detail
// page while a wallpaper is selected (a new page per selected id), else the page of
// `AppModel.page` (made afresh each time it returns) under the navigation bar; the search
// panel over either; the strip at the bottom; the sheets and the alert. Behind the search
// panel the page is hidden and drawn blurred from a live snapshot, so neither the pointer
// nor assistive technology reaches it, and the bar is gone; a detail page stays as it is.
// Escape hides the panel, else steps back from the detail page. Files dropped on the
// window are imported one call per file, in the order given.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Skyloom

Item {
    id: root

    readonly property bool detailShown: AppModel.selection !== undefined

    objectName: "mainView"

    Rectangle {
        objectName: "background"
        anchors.fill: parent
        color: Design.background
    }

    // The detail page, remade whenever the selected id changes, so that its own state
    // (playing, popovers, similar list) starts afresh.
    Loader {
        id: detail

        property string shownId: AppModel.selection ? AppModel.selection.id : ""
        property var shown

        objectName: "detailLoader"
        anchors.fill: parent
        onShownIdChanged: root.present(detail, detailPage, AppModel.selection)
        Component.onCompleted: root.present(detail, detailPage, AppModel.selection)

        Component {
            id: detailPage
            DetailView {
                wallpaper: detail.shown
                size: Qt.size(root.width, root.height)
            }
        }
    }

    // The page of `AppModel.page` under the navigation bar, absent with a detail page.
    Item {
        id: pageLayer

        readonly property bool blurred: AppModel.searchVisible

        objectName: "pageLayer"
        anchors.fill: parent
        visible: !root.detailShown

        Loader {
            id: page
            objectName: "pageLoader"
            anchors.fill: parent
            active: !root.detailShown
            // Hidden behind the panel: no clicks, hovering, scrolling or accessibility.
            visible: !pageLayer.blurred
            sourceComponent: AppModel.page === "Explore" ? explorePage
                           : AppModel.page === "Library" ? libraryPage
                           : homePage
        }
        // What the user sees of the page behind the panel: a live, blurred copy.
        Loader {
            objectName: "blurredPage"
            anchors.fill: parent
            active: pageLayer.blurred && page.item !== null
            sourceComponent: FastBlur {
                radius: 24
                transparentBorder: true
                source: ShaderEffectSource {
                    sourceItem: page
                    live: true
                    hideSource: false
                }
                Accessible.ignored: true
            }
        }
        Loader {
            objectName: "navigationBarLoader"
            x: 48
            y: 56
            width: Math.max(parent.width - 96, 0)
            active: !pageLayer.blurred && !root.detailShown
            sourceComponent: NavigationBar {}
        }
    }

    Component {
        id: homePage
        HomeView {}
    }
    Component {
        id: explorePage
        ExploreView {}
    }
    Component {
        id: libraryPage
        LibraryView {}
    }

    // Made afresh each time it is shown: its field takes the focus anew.
    Loader {
        objectName: "searchLoader"
        anchors.fill: parent
        active: AppModel.searchVisible
        sourceComponent: SearchOverlay {}
    }

    BottomStrip {
        anchors.fill: parent
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: {
            if (AppModel.searchVisible) AppModel.searchVisible = false
            else AppModel.closeDetail()
        }
    }

    // Files dropped anywhere on the window: one import per local file, in the order given;
    // other addresses are left alone, and a drop without a file is refused.
    DropArea {
        objectName: "fileDrop"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (drop) => {
            let started = 0
            for (const url of drop.urls) {
                if (AppModel.importURL(url)) ++started
            }
            if (started > 0) drop.accept(Qt.CopyAction)
            else drop.accepted = false
        }
    }

    // ---- Sheets and the alert: each presentation is a new sheet, and every way it closes
    // clears the model's property (only while it still holds what this sheet shows, so a
    // sheet that goes because the model moved on clears nothing). ----

    Loader {
        id: welcomeSheet

        property string shownId: AppModel.welcomeVisible ? "welcome" : ""
        property var shown

        objectName: "welcomeSheet"
        onShownIdChanged: root.present(welcomeSheet, welcomeComponent, true)
        Component.onCompleted: root.present(welcomeSheet, welcomeComponent, true)

        Component {
            id: welcomeComponent
            Sheet {
                parent: root
                onClosed: if (AppModel.welcomeVisible) AppModel.welcomeVisible = false
                WelcomeView {}
            }
        }
    }
    Loader {
        id: pickerSheet

        property string shownId: AppModel.picker ? AppModel.picker.id : ""
        property var shown

        objectName: "pickerSheet"
        onShownIdChanged: root.present(pickerSheet, pickerComponent, AppModel.picker)
        Component.onCompleted: root.present(pickerSheet, pickerComponent, AppModel.picker)

        Component {
            id: pickerComponent
            Sheet {
                // Taken once: the loader's id already names the next one when this one closes.
                property string requestId
                Component.onCompleted: requestId = pickerSheet.shownId
                parent: root
                onClosed: if (AppModel.picker && AppModel.picker.id === requestId) AppModel.picker = null
                WallpaperPicker {
                    request: pickerSheet.shown
                }
            }
        }
    }
    Loader {
        id: createSheet

        property string shownId: AppModel.creatingPlaylist ? "create" : ""
        property var shown

        objectName: "createPlaylistSheet"
        onShownIdChanged: root.present(createSheet, createComponent, true)
        Component.onCompleted: root.present(createSheet, createComponent, true)

        Component {
            id: createComponent
            Sheet {
                parent: root
                onClosed: if (AppModel.creatingPlaylist) AppModel.creatingPlaylist = false
                CreatePlaylistSheet {}
            }
        }
    }
    Loader {
        id: editorSheet

        property string shownId: AppModel.editingPlaylist ? AppModel.editingPlaylist.id : ""
        property var shown

        objectName: "playlistEditorSheet"
        onShownIdChanged: root.present(editorSheet, editorComponent, AppModel.editingPlaylist)
        Component.onCompleted: root.present(editorSheet, editorComponent, AppModel.editingPlaylist)

        Component {
            id: editorComponent
            Sheet {
                // Taken once: the loader's id already names the next one when this one closes.
                property string playlistId
                Component.onCompleted: playlistId = editorSheet.shownId
                parent: root
                onClosed: if (AppModel.editingPlaylist && AppModel.editingPlaylist.id === playlistId)
                              AppModel.editingPlaylist = null
                PlaylistEditor {
                    initial: editorSheet.shown
                }
            }
        }
    }
    Loader {
        id: alertLoader

        property string shownId: AppModel.message ? AppModel.message.id : ""
        property var shown

        objectName: "alertLoader"
        onShownIdChanged: root.present(alertLoader, alertComponent, AppModel.message)
        Component.onCompleted: root.present(alertLoader, alertComponent, AppModel.message)

        Component {
            id: alertComponent
            AlertPanel {
                // Taken once: the loader's id already names the next one when this one closes.
                property string messageId
                Component.onCompleted: messageId = alertLoader.shownId
                parent: root
                title: alertLoader.shown ? alertLoader.shown.title : ""
                detail: alertLoader.shown ? alertLoader.shown.detail : ""
                onClosed: if (AppModel.message && AppModel.message.id === messageId) AppModel.message = null
            }
        }
    }

    // A keyed presentation (`loader.shownId`, "" for none): the old one goes, then, while
    // the model holds a value, a new one for it. A sheet or alert that goes is closed at
    // once: the loader deletes it only later.
    function present(loader, component, value) {
        if (loader.item && typeof loader.item.close === "function") loader.item.close()
        loader.sourceComponent = null
        loader.shown = value
        if (loader.shownId !== "") loader.sourceComponent = component
    }
}
