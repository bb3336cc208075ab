// The settings window's content: one scrolling column, without scroll indicators, of the
// header, the eight cards and the closing note, on the window's background, at least
// 430 × 590. Each time the content comes on screen its maintenance scans the downloads
// and then enforces the download limit; hiding the window stops it. It owns the reclaim
// confirmation, shown while `reclaiming`, and the diagnostics report's preview, shown
// while `showingTelemetry` (closed too when the window goes).
import QtQuick
import Skyloom

Item {
    id: root

    objectName: "settingsView"
    implicitWidth: 440
    implicitHeight: 620

    // The reclaim confirmation is shown; the Downloads card sets it, the dialog clears it.
    property bool reclaiming: false

    onReclaimingChanged: reclaiming ? reclaimDialog.open() : reclaimDialog.close()

    // The report's preview is shown; the Diagnostics card sets it, closing the sheet clears it.
    property bool showingTelemetry: false
    readonly property bool windowShown: Window.window !== null && Window.window.visible

    onWindowShownChanged: if (!windowShown) showingTelemetry = false

    SettingsFacts {
        id: facts
    }
    DiagnosticsFacts {
        id: diagnostics
    }

    PlaybackFacts {
        id: playback
    }

    SettingsMaintenance {
        objectName: "settingsMaintenance"
        shown: root.Window.window !== null && root.Window.window.visible
    }

    Rectangle {
        anchors.fill: parent
        color: Design.background
    }

    Flickable {
        id: scroller
        objectName: "settingsScroller"
        anchors.fill: parent
        contentWidth: Math.max(width, 430)
        contentHeight: Math.max(column.height, 590)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            x: 22
            width: scroller.contentWidth - 44
            spacing: 28
            bottomPadding: 32

            SettingsHeader {
                iconSource: facts.iconSource
                versionText: facts.versionText
            }
            GeneralCard {
                facts: facts
            }
            HomePageCard {
                facts: facts
            }
            PlaybackCard {
                facts: playback
            }
            LockScreenCard {
                facts: playback
            }
            DisplaysCard {
                facts: playback
            }
            DownloadsCard {
                facts: facts
                onReclaimRequested: root.reclaiming = true
            }
            DiagnosticsCard {
                facts: diagnostics
                onReportRequested: root.showingTelemetry = true
            }
            AppDataCard {
                facts: diagnostics
            }
            Text {
                objectName: "closingNote"
                x: 8
                width: column.width - 16
                text: "Original wallpaper artwork belongs to its respective creators. Vividra is independently built and stores your collection locally."
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.pixelSize: TextSize.scaled(11, TextSize.step)
                color: Design.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    ReclaimDialog {
        id: reclaimDialog
        facts: facts
        onClosed: root.reclaiming = false
    }

    Loader {
        objectName: "telemetrySheetLoader"
        active: root.showingTelemetry
        sourceComponent: TelemetrySheet {
            facts: diagnostics
            host: root.Window.window
            onClosed: root.showingTelemetry = false
        }
    }
}
