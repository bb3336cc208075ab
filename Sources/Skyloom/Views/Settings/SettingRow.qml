// One row of a settings card: the symbol in its colour (19, in a column 25 wide), the
// title (13 medium) over the subtitle (11, muted, wrapped on as many lines as it needs),
// and the trailing control at the end, at least 6 from the texts; 14 in from the sides
// and 12 from the top and bottom, items 12 apart. Its children are the control.
import QtQuick
import Skyloom

Item {
    id: row

    property string title
    property string subtitle
    property string symbol
    property color symbolColor: Design.primary
    default property alias control: trailing.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(glyph.implicitHeight, texts.implicitHeight, trailing.implicitHeight) + 24

    Symbol {
        id: glyph
        x: 14
        width: Math.max(25, implicitWidth)
        anchors.verticalCenter: parent.verticalCenter
        name: row.symbol
        size: 19
        color: row.symbolColor
    }

    Column {
        id: texts
        x: glyph.x + glyph.width + 12
        width: Math.max(0, trailing.x - 12 - 6 - x)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: TextSize.scaled(13, TextSize.step)
            font.weight: Font.Medium
            color: Design.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "rowSubtitle"
            width: parent.width
            visible: text !== ""
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: TextSize.scaled(11, TextSize.step)
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
    }

    Row {
        id: trailing
        x: row.width - 14 - width
        anchors.verticalCenter: parent.verticalCenter
    }
}
