// The "Displays" card. For now its title alone.
import QtQuick
import Skyloom

SettingsCard {
    title: "Displays"
}
