// The "App Data" card. For now its title alone.
import QtQuick
import Skyloom

SettingsCard {
    title: "App Data"
}
