// A named symbol drawn as a glyph of the symbol font, scaled with the text size. It is
// decoration: the control that shows it carries the accessible name.
import QtQuick
import Skyloom

Text {
    id: symbol

    // The symbol's name ("heart.fill"); an unknown name draws nothing.
    property string name
    // Its size in logical pixels at the default text size.
    property real size: 13
    // The text role it scales as; empty: the role of its size.
    property string role: ""

    text: Symbols.glyph(name)
    font.family: Symbols.fontFamily
    font.pixelSize: TextSize.scaledAs(size, role, TextSize.step)
    color: Design.primary
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
