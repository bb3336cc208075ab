// The message shown in place of an empty list: a symbol, a bold title and a muted subtitle,
// centred in the whole width offered, 12 apart, with 70 above and below. A long subtitle
// wraps over centred lines.
import QtQuick
import Skyloom

Item {
    id: empty

    property string symbol
    property string title
    property string subtitle
    // The title's colour (the surroundings' foreground).
    property color foreground: Design.primary

    width: parent ? parent.width : implicitWidth
    implicitWidth: column.implicitWidth
    implicitHeight: column.implicitHeight + 140

    Column {
        id: column
        y: 70
        width: empty.width
        spacing: 12

        Symbol {
            anchors.horizontalCenter: parent.horizontalCenter
            name: empty.symbol
            size: 32
            role: "largeTitle"
            font.weight: Font.Light
            color: Design.muted
        }
        Text {
            objectName: "emptyTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.title
            textFormat: Text.PlainText
            // The fixed title style, not scaled with the text size.
            font.pixelSize: 15
            font.weight: Font.Bold
            color: empty.foreground
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Text {
            objectName: "emptySubtitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: empty.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 13
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
