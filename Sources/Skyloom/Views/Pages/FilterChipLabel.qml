// The label in front of a row of filter chips: small bold muted capitals in a frame 88
// wide, so the chips of every row start at the same x. At a large text size a label that
// would pass the frame is drawn smaller rather than cut.
import QtQuick
import Skyloom

Text {
    width: 88
    textFormat: Text.PlainText
    fontSizeMode: Text.HorizontalFit
    minimumPixelSize: 6
    font.pixelSize: TextSize.scaled(10, TextSize.step)
    font.weight: Font.Bold
    font.letterSpacing: 0.7
    color: Design.muted
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
