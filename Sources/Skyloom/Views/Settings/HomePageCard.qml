// The "Home Page" card: one row per rail the user may arrange, in the current order, a
// separator above every row but the first. Each row moves its rail up or down (not past
// either end) and shows or hides it. Rows are keyed by the rail's id, so a moved row
// keeps its delegate.
import QtQuick
import Skyloom

SettingsCard {
    id: card

    required property SettingsFacts facts

    title: "Home Page"

    Repeater {
        objectName: "homeRailRows"
        model: card.facts.homeRails

        delegate: Column {
            id: entry

            required property int index
            required property string railId
            required property string title
            required property string subtitle
            required property string symbol
            required property bool shown
            required property bool canMoveUp
            required property bool canMoveDown
            required property string upLabel
            required property string downLabel

            objectName: "railRow-" + railId
            width: card.width

            SettingsSeparator {
                visible: entry.index > 0
            }
            SettingRow {
                title: entry.title
                subtitle: entry.subtitle
                symbol: entry.symbol
                symbolColor: Design.named.indigo

                Row {
                    spacing: 10

                    SymbolButton {
                        objectName: "moveUp-" + entry.railId
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "chevron.up"
                        size: 13
                        label: entry.upLabel
                        enabled: entry.canMoveUp
                        onClicked: AppModel.moveRail(entry.railId, -1)
                    }
                    SymbolButton {
                        objectName: "moveDown-" + entry.railId
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "chevron.down"
                        size: 13
                        label: entry.downLabel
                        enabled: entry.canMoveDown
                        onClicked: AppModel.moveRail(entry.railId, 1)
                    }
                    SettingsSwitch {
                        objectName: "showRail-" + entry.railId
                        anchors.verticalCenter: parent.verticalCenter
                        label: entry.title
                        checked: entry.shown
                        onToggled: {
                            AppModel.setRail(entry.railId, checked)
                            checked = Qt.binding(() => entry.shown)
                        }
                    }
                }
            }
        }
    }
}
