// The "Displays" card: one row per connected display in the model's order, keyed by its
// display key (no separators; nothing without displays): the output's name, the title of
// the wallpaper assigned to it (else "System wallpaper") and its size in pixels.
import QtQuick
import Skyloom

SettingsCard {
    id: card

    required property PlaybackFacts facts

    title: "Displays"

    Repeater {
        objectName: "displayRows"
        model: card.facts.displays

        delegate: SettingRow {
            id: row

            // The row's whole `displayRow` (its roles would shadow the row's own names).
            required property var value

            objectName: "displayRow-" + value.key
            width: card.width
            title: value.name
            subtitle: value.subtitle
            symbol: "display"
            symbolColor: Design.named.blue

            Text {
                objectName: "displaySize"
                text: row.value.sizeText
                textFormat: Text.PlainText
                font.pixelSize: TextSize.scaled(10, TextSize.step)
                color: Design.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }
}
