// Stand-in for the first-run welcome sheet until the sheet itself is built.
//
// What the main window gives it: nothing (it is the content of a sheet made afresh for
// each presentation, so its own state starts at its first values). It gives nothing back:
// "Start Browsing" calls `AppModel.finishWelcome()`, which clears `AppModel.welcomeVisible`
// and so ends the sheet; any other closing of the sheet (Escape) makes the main window
// set `welcomeVisible` to false itself.
import QtQuick
import Skyloom

Item {
    id: welcome

    objectName: "welcomeView"
    implicitWidth: 560
    implicitHeight: column.implicitHeight + 64

    Column {
        id: column
        x: 34
        y: 34
        width: welcome.width - 68
        spacing: 26

        Text {
            text: qsTr("Welcome to Vividra")
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(22, TextSize.step)
            font.weight: Font.Bold
            color: Design.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        WhiteButton {
            objectName: "startBrowsing"
            anchors.right: parent.right
            title: qsTr("Start Browsing")
            onClicked: AppModel.finishWelcome()
        }
    }
}
