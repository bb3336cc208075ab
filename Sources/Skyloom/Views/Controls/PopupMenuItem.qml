// One row of a `PopupMenu`: its title in the look's text colour (or `textColor`) (the selected colours while
// highlighted, faded while unavailable) and, for a sub-menu, a chevron on the right.
import QtQuick
import QtQuick.Controls.Basic
import Skyloom

MenuItem {
    id: row

    // The title's colour while not highlighted (a destructive row gives its red).
    property color textColor: Design.primary

    font.pixelSize: TextSize.scaled(13, TextSize.step)
    topPadding: 5
    bottomPadding: 5
    leftPadding: 12
    rightPadding: 12
    Accessible.role: Accessible.MenuItem
    Accessible.name: text

    contentItem: Item {
        implicitWidth: label.implicitWidth + (row.subMenu ? 24 : 0)
        implicitHeight: label.implicitHeight
        opacity: row.enabled ? 1 : 0.4

        Text {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: row.text
            textFormat: Text.PlainText
            font: row.font
            color: row.highlighted ? Design.selectedText : row.textColor
        }
        Symbol {
            visible: row.subMenu !== null
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron.right"
            size: 11
            color: row.highlighted ? Design.selectedText : Design.muted
        }
    }
    arrow: null
    indicator: null
    background: Item {
        implicitWidth: 220
        implicitHeight: 28
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            radius: 4
            color: row.highlighted && row.enabled ? Design.selectedFill : "transparent"
        }
    }
}
