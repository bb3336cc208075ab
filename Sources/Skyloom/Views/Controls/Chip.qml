// A capsule filter or suggestion chip: an optional symbol then the title, 7 apart, with a
// 1-pixel outline in both states; selected, it takes the selected colours and reports the
// selected state. Its accessible name is the title; the symbol is hidden.
import QtQuick
import Skyloom

PlainButton {
    id: button

    property string title
    // A symbol before the title; empty: none.
    property string symbol: ""
    property bool selected: false

    text: title
    leftPadding: 14
    rightPadding: 14
    topPadding: 8
    bottomPadding: 8
    Accessible.selected: selected

    contentItem: Row {
        spacing: 7

        Symbol {
            anchors.verticalCenter: parent.verticalCenter
            visible: button.symbol !== ""
            name: button.symbol
            size: 13
            font.weight: Font.Medium
            color: button.selected
                   ? Qt.rgba(Design.selectedText.r, Design.selectedText.g, Design.selectedText.b,
                             Design.selectedText.a * 0.7)
                   : Design.muted
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            font.weight: Font.Medium
            color: button.selected ? Design.selectedText : Design.primary
            Accessible.ignored: true
        }
    }

    background: Rectangle {
        radius: height / 2
        color: button.selected ? Design.selectedFill : Design.panel
        border.width: 1
        border.color: Design.border
    }
}
