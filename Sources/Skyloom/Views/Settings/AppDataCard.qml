// The "App Data" card: "Clear" empties the poster memory cache (the files stay) and says
// so in a toast; "Open" shows the application's data folder in the file manager.
import QtQuick
import Skyloom

SettingsCard {
    id: card

    required property DiagnosticsFacts facts

    title: "App Data"

    SettingRow {
        title: "Thumbnails in Memory"
        subtitle: "Free the temporary in-memory image cache"
        symbol: "memorychip"
        symbolColor: Design.named.purple

        SettingsButton {
            objectName: "clearThumbnails"
            title: "Clear"
            onClicked: card.facts.clearThumbnails()
        }
    }
    SettingsSeparator {}

    SettingRow {
        title: "Your Library Data"
        subtitle: "Favorites, playlists, imports, and settings"
        symbol: "folder"
        symbolColor: Design.named.blue

        SettingsButton {
            objectName: "openDataFolder"
            title: "Open"
            onClicked: UrlOpener.open(card.facts.dataFolder())
        }
    }
}
