// The Playback card's system-path section in one of its three forms: where the system
// path is supported, "Keep Playing After Quit" with its switch and, while the path is in
// use, "Native Desktop" with the served-displays count and "Set Up…"; else, when the
// availability carries guidance, the warning row with "Wallpaper Settings…"; else
// nothing. A separator follows a shown section. Rows are made and removed, never hidden,
// so the accessibility tree holds only what is shown.
import QtQuick
import Skyloom

Column {
    id: section

    required property PlaybackFacts facts

    width: parent ? parent.width : implicitWidth

    Loader {
        objectName: "systemPathSwitchRow"
        width: section.width
        active: section.facts.supported
        visible: active
        sourceComponent: SettingRow {
            title: "Keep Playing After Quit"
            subtitle: "macOS runs the desktop wallpaper independently"
            symbol: "desktopcomputer"
            symbolColor: Design.named.blue

            SettingsSwitch {
                objectName: "keepPlaying"
                label: "Keep Playing After Quit"
                checked: section.facts.inUse
                onToggled: {
                    AppModel.setNativeDesktop(checked)
                    checked = Qt.binding(() => section.facts.inUse)
                }
            }
        }
    }

    Loader {
        objectName: "nativeDesktopRow"
        width: section.width
        active: section.facts.inUse
        visible: active
        sourceComponent: SettingRow {
            title: "Native Desktop"
            subtitle: section.facts.displayCountText
            symbol: "checkmark.circle"
            symbolColor: Design.named.mint

            SettingsButton {
                objectName: "setUpNativeDesktop"
                title: "Set Up\u2026"
                onClicked: AppModel.openNativeDesktopSetup()
            }
        }
    }

    Loader {
        objectName: "systemPathWarningRow"
        width: section.width
        active: !section.facts.supported && section.facts.hasGuidance
        visible: active
        sourceComponent: SettingRow {
            title: "Keep Playing After Quit"
            subtitle: section.facts.guidance
            symbol: "exclamationmark.triangle"
            symbolColor: Design.named.orange

            SettingsButton {
                objectName: "wallpaperSettings"
                title: "Wallpaper Settings\u2026"
                onClicked: AppModel.openWallpaperSettings()
            }
        }
    }

    SettingsSeparator {
        visible: section.facts.supported || section.facts.hasGuidance
    }
}
