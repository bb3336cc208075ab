// A capsule text button: the title, then an optional symbol 8 apart, in the selected colours
// (inverting with the look) or, over a poster or video, in the fixed media colours. Its
// accessible name is the title; the symbol is hidden.
import QtQuick
import Skyloom

PlainButton {
    id: button

    property string title
    // A symbol after the title; empty: none.
    property string symbol: ""
    // Drawn over a poster or video.
    property bool onMedia: false

    readonly property color foreground: onMedia ? Design.onMedia.controlLabel : Design.selectedText

    text: title
    leftPadding: 21
    rightPadding: 21
    topPadding: 10
    bottomPadding: 10

    contentItem: Row {
        spacing: 8

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            font.weight: Font.Medium
            color: button.foreground
            Accessible.ignored: true
        }
        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            name: button.symbol
            size: 13
            font.weight: Font.Medium
            color: button.foreground
        }
    }

    background: Rectangle {
        radius: height / 2
        color: button.onMedia ? Design.onMedia.controlSurface : Design.selectedFill
    }
}
