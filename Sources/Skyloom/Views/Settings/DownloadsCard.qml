// The "Downloads" card. For now its title alone.
import QtQuick
import Skyloom

SettingsCard {
    title: "Downloads"
}
