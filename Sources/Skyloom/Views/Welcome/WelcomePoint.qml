// One explanatory row of the welcome sheet: the symbol (18, in its colour, a column 26
// wide, hidden from assistive technology), then the title (13 semibold) over the detail
// (12, muted, wrapped on as many lines as it needs), 14 apart, both on the row's top.
import QtQuick
import Skyloom

Item {
    id: point

    property string symbol
    property color symbolColor: Design.primary
    property string title
    property string detail

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(glyph.implicitHeight, texts.implicitHeight)

    Symbol {
        id: glyph
        width: 26
        name: point.symbol
        size: 18
        color: point.symbolColor
    }

    Column {
        id: texts
        x: glyph.width + 14
        width: point.width - x
        spacing: 3

        Text {
            width: parent.width
            text: point.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            font.weight: Font.DemiBold
            color: Design.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            width: parent.width
            text: point.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: TextSize.scaled(12, TextSize.step)
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
