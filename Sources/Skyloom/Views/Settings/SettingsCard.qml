// A titled card of the settings window: the title, 11 above the card body, whose rows
// and separators stand one under the other with no space between them on the surface
// colour, rounded at 14. Its children are the body's content.
import QtQuick
import Skyloom

Column {
    id: card

    property string title
    default property alias content: body.data

    width: parent ? parent.width : implicitWidth
    spacing: 11

    Text {
        objectName: "cardTitle"
        x: 10
        width: card.width - 10
        text: card.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: TextSize.scaled(13, TextSize.step)
        font.weight: Font.Bold
        color: Design.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }

    Rectangle {
        width: card.width
        height: body.height
        radius: 14
        color: Design.surface

        Column {
            id: body
            width: parent.width
        }
    }
}
