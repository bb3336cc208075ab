// The main window's content: the application's menu bar above the main view. The main
// view exists only while the window shows: a closed (hidden) window keeps no page, poster
// or player; reopened, it is made again from the model (page, query and selection).
import QtQuick
import Skyloom

Item {
    id: root
    objectName: "mainWindow"

    // The application's main menu, given by the shell; none: no menu bar.
    property MainMenu menu: null

    Loader {
        id: bar
        objectName: "menuBarLoader"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        active: root.menu !== null
        sourceComponent: MainMenuBar {
            menu: root.menu
        }
    }
    Loader {
        objectName: "mainViewLoader"
        active: root.Window.window === null || root.Window.window.visible
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
        sourceComponent: MainView {}
    }
}
