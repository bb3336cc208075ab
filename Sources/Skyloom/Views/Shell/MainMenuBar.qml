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

        // When the title's menu last began to show, and whether it was open before the
        // pointer went down on the title.
        property double shownAt: 0
        property bool openBeforePress: false

        objectName: "menuBarItem:" + text
        // Qt 6.4's menu bar, after Escape closed a menu, leaves the next click on a title
        // without a menu: it either only highlights the title, or opens the menu on the
        // press and closes it again on the release; and a menu opened that way it opens
        // again on the click meant to close it. So a click leaves the menu as a click
        // should: closed when it was open before the press, else open (a menu that began
        // to show within the press's own handling was not open before it).
        Connections {
            target: barItem.menu
            function onAboutToShow() { barItem.shownAt = Date.now() }
        }
        onPressed: openBeforePress = menu !== null && menu.visible && Date.now() - shownAt > 300
        onClicked: Qt.callLater(() => {
            if (!barItem.menu) return
            if (barItem.openBeforePress) barItem.menu.close()
            else if (!barItem.menu.visible) barItem.menu.open()
        })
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
        delegate: PopupMenu {
            id: menu

            required property int index
            required property string modelData

            objectName: "menu:" + modelData
            title: modelData
            onAboutToShow: bar.menu.menuWillOpen()
            onClosed: bar.menu.menuDidClose()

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
