// The main window's content: the application's menu bar above the main view.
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
    MainView {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: bar.bottom
        anchors.bottom: parent.bottom
    }
}
