// The label in front of a row of filter chips: small bold muted capitals in a frame 88
// wide, so the chips of every row start at the same x.
import QtQuick
import Skyloom

Text {
    width: 88
    textFormat: Text.PlainText
    elide: Text.ElideRight
    font.pixelSize: TextSize.scaled(10, TextSize.step)
    font.weight: Font.Bold
    font.letterSpacing: 0.7
    color: Design.muted
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
