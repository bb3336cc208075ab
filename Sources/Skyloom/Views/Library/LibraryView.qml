// Stand-in for the Library page until the page itself is built.
//
// What the main window gives it: nothing but its size (it fills the window's content area;
// the navigation bar lies over its top 102 pixels). It is made afresh each time the page
// is shown, so its own flags start at their first values every time. It gives nothing
// back: it reads and changes the model (`AppModel`) alone.
import QtQuick
import Skyloom

Item {
    id: library

    objectName: "libraryView"

    // The page's own flags, at their first values on every entry.
    property bool showTimeSettings: false
    property bool dayExpanded: true
    property bool appearanceExpanded: true

    Accessible.role: Accessible.Pane
    Accessible.name: qsTr("Library")

    EmptyState {
        y: 140
        width: library.width
        symbol: "photo"
        title: qsTr("Library")
        subtitle: qsTr("Saved wallpapers, downloads, imports and playlists.")
    }
}
