// A circular symbol button (the navigation bar's): a fixed 44 × 44 circle in the panel colour
// with a 1-pixel outline; the symbol scales with the text size, the circle does not. The
// label is its accessible name and its tooltip; the symbol is never read.
import QtQuick
import Skyloom

PlainButton {
    id: button

    // The symbol's name ("gearshape.fill").
    property string symbol
    // What the button does, in words: accessible name and help text.
    property string label
    // The symbol's colour (the surroundings' foreground).
    property color foreground: Design.primary

    text: label
    help: label
    width: 44
    height: 44
    implicitWidth: 44
    implicitHeight: 44

    contentItem: Symbol {
        name: button.symbol
        size: 19
        role: "title3"
        font.weight: Font.Medium
        color: button.foreground
    }

    background: Rectangle {
        radius: width / 2
        color: Qt.rgba(Design.panel.r, Design.panel.g, Design.panel.b, Design.panel.a * 0.65)
        border.width: 1
        border.color: Design.border
    }
}
