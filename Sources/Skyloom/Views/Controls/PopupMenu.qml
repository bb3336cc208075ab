// A pop-up menu in the look's colours: opaque on the panel colour, so nothing of the page
// shows through, as wide as its widest row at the current text size (never narrower than
// 240), its rows and the rows of its sub-menus drawn as `PopupMenuItem`s.
import QtQuick
import QtQuick.Controls.Basic
import Skyloom

Menu {
    id: menu

    contentWidth: {
        let widest = 0
        for (let i = 0; i < menu.count; ++i) {
            const row = menu.itemAt(i)
            if (row) widest = Math.max(widest, row.implicitWidth)
        }
        return widest
    }
    delegate: PopupMenuItem {}
    background: Rectangle {
        implicitWidth: 240
        implicitHeight: 40
        color: Design.panel
        border.color: Design.border
        radius: 6
    }
}
