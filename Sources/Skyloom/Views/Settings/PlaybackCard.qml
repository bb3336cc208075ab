// The "Playback" card: the system-path section, then the playback speed, the three pause
// rules and the wallpaper's sound, a separator under each row but the last. Each control
// writes its own setting through the model (one stored state per change, the slider's on
// every movement); the speed picker and the slider always show what is stored.
import QtQuick
import Skyloom

SettingsCard {
    id: card

    required property PlaybackFacts facts

    title: "Playback"

    SystemPathRows {
        facts: card.facts
    }

    SettingRow {
        objectName: "speedRow"
        title: "Playback Speed"
        subtitle: "How fast the wallpaper plays"
        symbol: "speedometer"
        symbolColor: Design.named.mint

        SettingsPicker {
            objectName: "playbackSpeed"
            minimumWidth: 72
            label: "Playback Speed"
            labels: card.facts.speedLabels
            index: card.facts.speedIndex
            onChosen: (index) => card.facts.chooseSpeed(index)
        }
    }
    SettingsSeparator {}

    SettingRow {
        title: "Auto-pause in Low Power Mode"
        subtitle: "Pauses while Low Power Mode is on"
        symbol: "leaf.fill"
        symbolColor: Design.named.green

        SettingsSwitch {
            objectName: "pauseLowPower"
            label: "Pause in Low Power Mode"
            checked: AppModel.pauseLowPower
            onToggled: {
                AppModel.pauseLowPower = checked
                checked = Qt.binding(() => AppModel.pauseLowPower)
            }
        }
    }
    SettingsSeparator {}

    SettingRow {
        title: "Auto-pause below 20% battery"
        subtitle: "Pauses when battery is under 20%"
        symbol: "battery.25percent"
        symbolColor: Design.named.yellow

        SettingsSwitch {
            objectName: "pauseBattery"
            label: "Pause below 20% battery"
            checked: AppModel.pauseBattery
            onToggled: {
                AppModel.pauseBattery = checked
                checked = Qt.binding(() => AppModel.pauseBattery)
            }
        }
    }
    SettingsSeparator {}

    SettingRow {
        title: "Auto-pause on full screens"
        subtitle: "Pauses on the display with a full-screen app"
        symbol: "macwindow.on.rectangle"
        symbolColor: Design.named.orange

        SettingsSwitch {
            objectName: "pauseFullscreen"
            label: "Pause on full screens"
            checked: AppModel.pauseFullscreen
            onToggled: {
                AppModel.pauseFullscreen = checked
                checked = Qt.binding(() => AppModel.pauseFullscreen)
            }
        }
    }
    SettingsSeparator {}

    SettingRow {
        objectName: "soundRow"
        title: "Wallpaper Sound"
        subtitle: card.facts.soundText
        symbol: card.facts.soundSymbol
        symbolColor: Design.named.cyan

        SettingsSlider {
            objectName: "wallpaperVolume"
            width: 95
            label: "Wallpaper volume"
            level: card.facts.volumePosition
            enabled: !card.facts.inUse
            onMoved: AppModel.volume = value
        }
    }
}
