// The sheet in which the user chooses one or several wallpapers for a request of another
// part of the application (a schedule slot, the lock screen): the request's title with
// "Cancel" and "Choose", a search field (which takes the keyboard focus when the sheet is
// shown) and a grid of titled cards. A click replaces the selection (single choice) or
// toggles the card (multiple choice); "Choose" hands the whole selection, ids the search
// hides included, to the request's commit, then the sheet asks to be closed. "Cancel" and
// Escape only ask to be closed. The presenter draws the sheet's background.
import QtQuick
import QtQuick.Layouts
import Skyloom

Item {
    id: picker

    // The `pickerRequest` value the sheet serves, fixed for its life.
    property var request: null

    // The search text and the selection (ids, sorted), the sheet's own state.
    property string search: ""
    property var selected: []

    // The sheet is done: the presenter takes it away.
    signal dismiss()

    function choose() {
        if (picker.selected.length === 0) return
        AppModel.commitPicker(picker.selected)
        picker.dismiss()
    }

    function clickCard(id) {
        picker.selected = Sheets.clicked(picker.selected, id, picker.request ? picker.request.multiple : false)
    }

    // The selection starts as the request's and is the sheet's own from then on.
    function start() { picker.selected = picker.request ? picker.request.selected : [] }
    onRequestChanged: start()

    // The search field takes the keyboard focus once the sheet is in its window.
    function focusSearch() {
        const target = picker.Window.window
        if (target !== null) Qt.callLater(function() {
            if (picker.Window.window === target) searchField.forceActiveFocus(Qt.OtherFocusReason)
        })
    }
    Window.onWindowChanged: focusSearch()
    Component.onCompleted: {
        start()
        focusSearch()
    }

    objectName: "wallpaperPicker"
    implicitWidth: 840
    implicitHeight: 620

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 26
        spacing: 20

        SheetHeader {
            Layout.fillWidth: true
            title: picker.request ? picker.request.title : ""
            confirmTitle: qsTr("Choose")
            confirmEnabled: picker.selected.length > 0
            onCancelled: picker.dismiss()
            onConfirmed: picker.choose()
        }
        SheetTextField {
            id: searchField
            objectName: "pickerSearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search your wallpaper collection")
            onEdited: (text) => picker.search = text
        }
        WallpaperGrid {
            objectName: "pickerGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            items: searchTask.items
            name: picker.request ? picker.request.title : ""
            titleVisible: true
            showsIndicators: false
            minimumColumn: 210
            columnGap: 16
            rowGap: 16
            cardAction: picker.clickCard
        }
    }

    // Declared last, so that it goes after the grid that shows its list.
    SheetSearch {
        id: searchTask
        text: picker.search
        marked: picker.selected
    }
}
