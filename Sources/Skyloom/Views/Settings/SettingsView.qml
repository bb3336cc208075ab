// The settings window's content. For now the window's background alone.
import QtQuick

Item {
    objectName: "settingsView"
}
