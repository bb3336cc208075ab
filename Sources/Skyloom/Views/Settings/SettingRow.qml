// One row of a settings card: the symbol in its colour (19, in a column 25 wide), the
// title (13 medium) over the subtitle (11, muted, wrapped on as many lines as it needs),
// and the trailing control at the end, at least 6 from the texts; 14 in from the sides
// and 12 from the top and bottom, items 12 apart. When the control would leave the texts
// less room than their widest word (large text sizes), the control moves under the texts
// and the row grows, so no word is broken. Its children are the control.
import QtQuick
import Skyloom

Item {
    id: row

    property string title
    property string subtitle
    property string symbol
    property color symbolColor: Design.primary
    default property alias control: trailing.data

    // The texts' room beside the control, and whether the control stands under them.
    readonly property real besideWidth: Math.max(0, width - 14 - trailing.width - 12 - 6 - texts.x)
    readonly property bool stacked: Math.max(titleWord.advanceWidth, subtitleWord.advanceWidth) > besideWidth

    // The longest word of `text` (by characters).
    function longestWord(text) {
        let longest = ""
        for (const word of text.split(/\s+/)) {
            if (word.length > longest.length) longest = word
        }
        return longest
    }

    width: parent ? parent.width : implicitWidth
    implicitHeight: stacked ? texts.implicitHeight + 8 + trailing.implicitHeight + 24
                            : Math.max(glyph.implicitHeight, texts.implicitHeight, trailing.implicitHeight) + 24

    TextMetrics {
        id: titleWord
        font: titleText.font
        text: row.longestWord(row.title)
    }
    TextMetrics {
        id: subtitleWord
        font: subtitleText.font
        text: row.longestWord(row.subtitle)
    }

    Symbol {
        id: glyph
        x: 14
        width: Math.max(25, implicitWidth)
        y: texts.y + (texts.height - height) / 2
        name: row.symbol
        size: 19
        color: row.symbolColor
    }

    Column {
        id: texts
        x: glyph.x + glyph.width + 12
        width: row.stacked ? Math.max(0, row.width - 14 - x) : row.besideWidth
        y: row.stacked ? 12 : (row.height - height) / 2
        spacing: 3

        Text {
            id: titleText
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
            id: subtitleText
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
        y: row.stacked ? texts.y + texts.height + 8 : (row.height - height) / 2
    }
}
