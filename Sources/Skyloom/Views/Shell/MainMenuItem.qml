// One row of a main menu: its title, its Ctrl key on the right, and a separator line above
// it when the description puts one there.
import QtQuick
import QtQuick.Controls.Basic
import Skyloom

MenuItem {
    id: row

    required property int index
    required property string title
    required property string keyText
    required property bool available
    required property bool separatorBefore

    // The room the separator line takes above the row.
    readonly property int separatorSpace: separatorBefore ? 9 : 0

    objectName: "menuItem:" + title
    text: title
    enabled: available
    font.pixelSize: TextSize.scaled(13, TextSize.step)
    topPadding: 5 + separatorSpace
    bottomPadding: 5
    leftPadding: 12
    rightPadding: 12
    Accessible.role: Accessible.MenuItem
    Accessible.name: title
    Accessible.description: keyText

    contentItem: Item {
        implicitWidth: label.implicitWidth + 32 + key.implicitWidth
        implicitHeight: label.implicitHeight
        opacity: row.enabled ? 1 : 0.4

        Text {
            id: label
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            textFormat: Text.PlainText
            font: row.font
            color: row.highlighted ? Design.selectedText : Design.primary
        }
        Text {
            id: key
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.keyText
            font: row.font
            color: row.highlighted ? Design.selectedText : Design.muted
        }
    }
    background: Item {
        implicitWidth: 220
        Rectangle {
            visible: row.separatorBefore
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            y: 4
            height: 1
            color: Design.separator
        }
        Rectangle {
            anchors.fill: parent
            anchors.topMargin: row.separatorSpace
            anchors.leftMargin: 4
            anchors.rightMargin: 4
            radius: 4
            color: row.highlighted && row.enabled ? Design.selectedFill : "transparent"
        }
    }
}
