// The title and optional subtitle above a section, leading-aligned, 5 apart; no frame of its
// own (the page places it). Without a subtitle it is the title alone.
import QtQuick
import Skyloom

Column {
    id: heading

    property string title
    // Empty: no second row.
    property string subtitle: ""
    // The title's colour (the surroundings' foreground).
    property color foreground: Design.primary

    spacing: 5

    Text {
        objectName: "headingTitle"
        text: heading.title
        textFormat: Text.PlainText
        font.pixelSize: TextSize.scaled(24, TextSize.step)
        font.weight: Font.Bold
        font.letterSpacing: -0.6
        color: heading.foreground
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "headingSubtitle"
        visible: heading.subtitle !== ""
        Accessible.ignored: !visible
        text: heading.subtitle
        textFormat: Text.PlainText
        font.pixelSize: TextSize.scaled(14, TextSize.step)
        color: Design.muted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
