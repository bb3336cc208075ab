// The first-run welcome sheet: the icon, "Welcome to Vividra" and the size of the
// collection; three points on how the application behaves; the diagnostics switch, off
// when the sheet is made; and "Start Browsing" (also Return), which grants or declines
// diagnostics as the switch shows and then ends the welcome. Escape declines whatever
// the switch shows, then ends it. At least 560 wide, as tall as its content.
//
// What the main window gives it: nothing (it is the content of a sheet made afresh for
// each presentation). It gives nothing back: ending the welcome clears
// `AppModel.welcomeVisible`, which takes the sheet away.
import QtQuick
import Skyloom

Item {
    id: welcome

    // The position of the diagnostics switch.
    property bool diagnostics: false

    objectName: "welcomeView"
    implicitWidth: 560
    implicitHeight: column.implicitHeight

    WelcomeFacts {
        id: facts
    }

    Column {
        id: column
        x: 34
        width: welcome.width - 68

        // The header: 34 on top, the icon and the texts 16 apart, centred on each other.
        Item {
            id: header

            readonly property real rowHeight: Math.max(icon.visible ? icon.height : 0, texts.implicitHeight)

            width: parent.width
            height: 34 + rowHeight

            Image {
                id: icon
                objectName: "welcomeIcon"
                y: 34 + (header.rowHeight - height) / 2
                visible: facts.iconSource.toString() !== ""
                width: 62
                height: 62
                source: facts.iconSource
                sourceSize: Qt.size(124, 124)
                fillMode: Image.PreserveAspectFit
                smooth: true
                Accessible.ignored: true
            }
            Column {
                id: texts
                x: icon.visible ? icon.width + 16 : 0
                y: 34 + (header.rowHeight - implicitHeight) / 2
                width: header.width - x
                spacing: 5

                Text {
                    width: parent.width
                    text: qsTr("Welcome to Vividra")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: TextSize.scaled(22, TextSize.step)
                    font.weight: Font.Bold
                    color: Design.primary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "welcomeCount"
                    width: parent.width
                    text: facts.countLine
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: TextSize.scaled(13, TextSize.step)
                    color: Design.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Column {
            topPadding: 26
            width: parent.width
            spacing: 18

            WelcomePoint {
                symbol: "play.rectangle.on.rectangle"
                symbolColor: Design.named.cyan
                title: "Browsing streams"
                detail: "Looking at a wallpaper does not download it. Nothing lands on your Mac until you set one, and Settings keeps the total under a limit you choose."
            }
            WelcomePoint {
                symbol: "lock.laptopcomputer"
                symbolColor: Design.named.mint
                title: "Your collection stays here"
                detail: "Saved wallpapers, playlists and imports live on this Mac. There is no account and nothing to sign in to."
            }
            WelcomePoint {
                symbol: "desktopcomputer"
                symbolColor: Design.named.blue
                title: "It keeps playing after you quit"
                detail: "macOS can render your wallpaper on its own, so Vividra does not have to stay open. Turn it on under Playback whenever you like."
            }
        }

        // The divider, 26 below the points.
        Item {
            width: parent.width
            height: 27

            Rectangle {
                y: 26
                width: parent.width
                height: 1
                color: Design.separator
            }
        }

        // The consent switch, its two lines before it, 20 below the divider.
        Item {
            width: parent.width
            height: 20 + Math.max(consent.implicitHeight, share.implicitHeight)

            Column {
                id: consent
                y: 20
                width: parent.width - share.width - 16
                spacing: 4

                Text {
                    width: parent.width
                    text: qsTr("Share anonymous diagnostics")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: TextSize.scaled(13, TextSize.step)
                    font.weight: Font.Medium
                    color: Design.primary
                    Accessible.ignored: true
                }
                Text {
                    width: parent.width
                    text: qsTr("Crash reports and how fast things ran. Never which wallpapers you choose, never what you search for. You can change this any time, and see exactly what would be sent.")
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: TextSize.scaled(11, TextSize.step)
                    color: Design.muted
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            SettingsSwitch {
                id: share
                objectName: "shareDiagnostics"
                x: parent.width - width
                y: 20 + Math.max(0, (consent.implicitHeight - height) / 2)
                label: qsTr("Share anonymous diagnostics")
                checked: welcome.diagnostics
                onToggled: welcome.diagnostics = checked
            }
        }

        // "Start Browsing" at the trailing end: 26 above, 30 below.
        Item {
            width: parent.width
            height: 26 + start.implicitHeight + 30

            WhiteButton {
                id: start
                objectName: "startBrowsing"
                x: parent.width - width
                y: 26
                title: qsTr("Start Browsing")
                onClicked: facts.finish(welcome.diagnostics)
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: facts.finish(welcome.diagnostics)
    }
    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: facts.finish(false)
    }
}
