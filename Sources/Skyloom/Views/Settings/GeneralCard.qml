// The "General" card: the available update (while the model holds one), launch at login,
// the menu bar icon and the privacy promise, a separator under each row but the last.
import QtQuick
import Skyloom

SettingsCard {
    id: card

    required property SettingsFacts facts

    title: "General"

    // Made and removed with the release: a hidden row would stay in the accessibility tree.
    Loader {
        objectName: "updateRow"
        width: parent.width
        active: card.facts.hasUpdate
        visible: active
        sourceComponent: Column {
            width: card.width
            SettingRow {
                title: card.facts.updateTitle
                subtitle: card.facts.updateSubtitle
                symbol: "arrow.down.circle.fill"
                symbolColor: Design.named.blue

                SettingsButton {
                    objectName: "downloadUpdate"
                    title: "Download"
                    onClicked: UrlOpener.open(card.facts.updateURL)
                }
            }
            SettingsSeparator {}
        }
    }

    SettingRow {
        title: "Launch at Login"
        subtitle: "Opens when you sign in"
        symbol: "power"
        symbolColor: Design.named.orange

        SettingsSwitch {
            id: login
            objectName: "launchAtLogin"
            label: "Launch at Login"
            checked: AppModel.loginEnabled
            onToggled: {
                AppModel.setLogin(checked)
                // Shows what the model holds afterwards, also when it refused.
                checked = Qt.binding(() => AppModel.loginEnabled)
            }
        }
    }
    SettingsSeparator {}

    SettingRow {
        title: "Show Menu Bar Icon"
        subtitle: "Quick access from the menu bar"
        symbol: "menubar.rectangle"
        symbolColor: Design.named.blue

        SettingsSwitch {
            objectName: "showMenuBar"
            label: "Show Menu Bar Icon"
            checked: card.facts.showMenuBar
            onToggled: {
                card.facts.showMenuBar = checked
                checked = Qt.binding(() => card.facts.showMenuBar)
            }
        }
    }
    SettingsSeparator {}

    SettingRow {
        title: "Private by Design"
        subtitle: "No account required. Downloads use our hosted service."
        symbol: "hand.raised.fill"
        symbolColor: Design.named.purple

        Symbol {
            name: "checkmark.circle.fill"
            size: 13
            color: Design.named.green
        }
    }
}
