// One wallpaper slot of an automation card: the chosen wallpaper's poster, or the
// placeholder with a plus, under a light shade with the slot's name and symbol, the
// wallpaper's title ("Choose wallpaper" while none is found) and its detail line (the
// time its period begins, or the appearance). A click asks the model for the picker.
import QtQuick
import Skyloom

PlainButton {
    id: slot

    // "Day", "Night", "Light" or "Dark".
    property string label
    // The chosen wallpaper's id, or undefined.
    property var wallpaperId
    property string symbol

    readonly property bool chosen: wallpaperId !== undefined
    readonly property color foreground: chosen ? Design.onMedia.text : Design.onMedia.mutedText

    objectName: "slot-" + label
    text: Schedule.slotName(label)
    width: TextSize.scaledAs(220, "body", TextSize.step)
    height: TextSize.scaledAs(124, "body", TextSize.step)
    onClicked: AppModel.pickSchedule(label)

    WallpaperStatus {
        id: status
        wallpaperId: slot.chosen ? slot.wallpaperId : ""
    }

    contentItem: Item {
        Poster {
            anchors.fill: parent
            visible: status.wallpaper !== undefined
            url: status.posterURL
            radius: 13
        }
        Rectangle {
            anchors.fill: parent
            visible: status.wallpaper === undefined
            radius: 13
            color: Design.onMedia.placeholder

            Symbol {
                anchors.centerIn: parent
                name: "plus.circle"
                size: 23
                color: Design.onMedia.faintText
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 13
            gradient: Gradient {
                GradientStop { position: 0; color: "transparent" }
                GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.35) }
            }
        }
        Rectangle {
            anchors.fill: parent
            radius: 13
            color: "transparent"
            border.width: 1
            border.color: Design.border
        }
        Column {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 12
            spacing: 4

            Row {
                spacing: 5

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: slot.label
                    textFormat: Text.PlainText
                    font.pixelSize: TextSize.scaled(14, TextSize.step)
                    font.weight: Font.DemiBold
                    color: slot.foreground
                    Accessible.ignored: true
                }
                Symbol {
                    anchors.verticalCenter: parent.verticalCenter
                    name: slot.symbol
                    size: 14
                    font.weight: Font.DemiBold
                    color: slot.foreground
                }
            }
            Text {
                objectName: "slotTitle"
                width: parent.width
                text: status.wallpaper !== undefined ? status.wallpaper.title : qsTr("Choose wallpaper")
                textFormat: Text.PlainText
                maximumLineCount: 1
                elide: Text.ElideRight
                font.pixelSize: TextSize.scaled(11, TextSize.step)
                font.weight: Font.Medium
                color: slot.foreground
                Accessible.ignored: true
            }
            Text {
                objectName: "slotDetail"
                text: Schedule.slotDetail(slot.label, AppModel.dayMinute, AppModel.nightMinute)
                textFormat: Text.PlainText
                font.pixelSize: TextSize.scaled(10, TextSize.step)
                font.weight: Font.Medium
                color: slot.foreground
                Accessible.ignored: true
            }
        }
    }
}
