// The "Diagnostics" card. For now its title alone.
import QtQuick
import Skyloom

SettingsCard {
    title: "Diagnostics"
}
