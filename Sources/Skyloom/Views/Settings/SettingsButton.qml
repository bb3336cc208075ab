// A small bordered text button of a settings row ("Download", "Choose…"); its accessible
// name is its title.
import QtQuick
import Skyloom

PlainButton {
    id: button

    property string title
    // The title's colour (a destructive action's is red).
    property color foreground: Design.primary

    text: title
    leftPadding: 10
    rightPadding: 10
    topPadding: 3
    bottomPadding: 3

    contentItem: Text {
        text: button.title
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // Between words where the button is held narrower than its title.
        wrapMode: Text.WordWrap
        font.pixelSize: TextSize.scaled(12, TextSize.step)
        color: button.foreground
        Accessible.ignored: true
    }

    background: Rectangle {
        radius: 6
        color: button.down ? Design.border : Design.panel
        border.width: 1
        border.color: Design.border
    }
}
