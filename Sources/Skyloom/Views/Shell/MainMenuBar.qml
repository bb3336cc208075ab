// The main window's menu bar: one menu per menu of the main menu, its rows made and
// removed as the description's rows come and go (never hidden), the Ctrl key of each row
// shown beside it. The keys themselves act application-wide through `MainMenu`; choosing
// a row asks `MainMenu` to act, on the focus the window had when the menu opened.
import QtQuick
import QtQuick.Controls.Basic
import Skyloom

MenuBar {
    id: bar
    objectName: "mainMenuBar"

    required property MainMenu menu

    Accessible.role: Accessible.MenuBar
    Accessible.name: "Main menu"

    background: Rectangle {
        implicitHeight: 28
        color: Design.panel
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Design.separator
        }
    }
    delegate: MenuBarItem {
        id: barItem
        objectName: "menuBarItem:" + text
        font.pixelSize: TextSize.scaled(13, TextSize.step)
        contentItem: Text {
            text: barItem.text
            font: barItem.font
            color: barItem.highlighted ? Design.selectedText : Design.primary
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: barItem.highlighted ? Design.selectedFill : "transparent"
        }
    }

    Instantiator {
        model: bar.menu ? bar.menu.titles : []
        delegate: Menu {
            id: menu

            required property int index
            required property string modelData

            objectName: "menu:" + modelData
            title: modelData
            onAboutToShow: bar.menu.menuWillOpen()
            onClosed: bar.menu.menuDidClose()
            background: Rectangle {
                implicitWidth: 240
                color: Design.surface
                border.color: Design.border
                radius: 6
            }

            Instantiator {
                model: bar.menu ? bar.menu.items(menu.index) : null
                delegate: MainMenuItem {
                    onTriggered: bar.menu.trigger(menu.index, index)
                }
                onObjectAdded: (index, object) => menu.insertItem(index, object)
                onObjectRemoved: (index, object) => menu.takeItem(index)
            }
        }
        onObjectAdded: (index, object) => bar.insertMenu(index, object)
        onObjectRemoved: (index, object) => bar.takeMenu(index)
    }
}
