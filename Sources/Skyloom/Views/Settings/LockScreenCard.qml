// The "Lock Screen" card: one row whose "Choose…" asks for the lock-screen wallpaper in
// the main window's picker (brought forward), always enabled; the choice prepares the
// system's lock screen, which reports its own progress and failures.
import QtQuick
import Skyloom

SettingsCard {
    id: card

    required property PlaybackFacts facts

    title: "Lock Screen"

    SettingRow {
        title: "Live Lock Screen"
        subtitle: "Select a video for the native macOS screen saver"
        symbol: "lock.desktopcomputer"
        symbolColor: Design.named.cyan

        SettingsButton {
            objectName: "chooseLockScreen"
            title: "Choose\u2026"
            onClicked: card.facts.chooseLockScreen()
        }
    }
}
