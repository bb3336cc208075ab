// A standard push button of a strip or an alert: its title in the default 13 (not the
// text size) on a small rounded rectangle; prominent (the alert's default button), it is
// filled with the accent colour, else with the surface colour inside a 1-pixel outline.
import QtQuick
import Skyloom

PlainButton {
    id: button

    property bool prominent: false

    leftPadding: 12
    rightPadding: 12
    topPadding: 4
    bottomPadding: 4

    contentItem: Text {
        text: button.text
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 13
        // White on the accent, black on the pale accent of the dark high-contrast look,
        // where white would not reach a contrast of 4.5.
        color: button.prominent ? (Design.accent.hslLightness > 0.7 ? "black" : "white") : Design.primary
        Accessible.ignored: true
    }
    background: Rectangle {
        radius: 6
        color: button.prominent ? Design.accent : Design.surface
        border.width: button.prominent ? 0 : 1
        border.color: Design.border
        opacity: button.down ? 0.8 : 1
    }
}
