// A button that is only its symbol, in the surroundings' foreground unless given a colour
// of its own: its accessible name is `label`, its tooltip `help` (none when empty).
import QtQuick
import Skyloom

PlainButton {
    id: button

    // The symbol's name ("chevron.left").
    property string symbol
    // The symbol's size at the default text size, and its weight.
    property real size: 20
    property int weight: Font.Normal
    // The accessible name.
    property string label
    property color foreground: Design.primary

    text: label

    contentItem: Symbol {
        objectName: button.objectName + "Symbol"
        name: button.symbol
        size: button.size
        font.weight: button.weight
        color: button.foreground
    }
    background: null
}
