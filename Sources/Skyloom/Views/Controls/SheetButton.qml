// A button of a sheet's header: a rounded rectangle with its title, either bordered (the
// panel colour inside a thin outline) or prominent (filled with the accent colour, for the
// action that confirms the sheet). Disabled, it takes the one disabled look of the buttons.
import QtQuick
import Skyloom

PlainButton {
    id: button

    property string title
    // The confirming action's look.
    property bool prominent: false

    text: title
    leftPadding: 14
    rightPadding: 14
    topPadding: 6
    bottomPadding: 6

    contentItem: Text {
        text: button.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: TextSize.scaled(13, TextSize.step)
        font.weight: button.prominent ? Font.DemiBold : Font.Medium
        // White on the accent, black on the pale accent of the dark high-contrast look,
        // where white would not reach a contrast of 4.5.
        color: button.prominent ? (Design.accent.hslLightness > 0.7 ? "black" : "white") : Design.primary
        Accessible.ignored: true
    }

    background: Rectangle {
        radius: 7
        antialiasing: true
        color: button.prominent ? Design.accent : Design.panel
        border.width: button.prominent ? 0 : 1
        border.color: Design.border
        // Pressed: a little darker.
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            antialiasing: true
            visible: button.down
            color: Qt.rgba(0, 0, 0, 0.12)
        }
    }
}
