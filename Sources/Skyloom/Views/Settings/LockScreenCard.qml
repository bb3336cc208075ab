// The "Lock Screen" card. For now its title alone.
import QtQuick
import Skyloom

SettingsCard {
    title: "Lock Screen"
}
