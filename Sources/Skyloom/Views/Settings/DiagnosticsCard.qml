// The "Diagnostics" card: the consent switch, "What Would Be Sent" with "Show…" (only
// while diagnostics are on), "Crash Reports" with the count and "Show in Finder", and,
// only while diagnostics are on, the identifier row with "Reset"; a separator between
// rows. The crash reports are counted again each time the window comes on screen.
import QtQuick
import Skyloom

SettingsCard {
    id: card

    required property DiagnosticsFacts facts
    // "Show…" asks the window for the report's preview.
    signal reportRequested()

    readonly property bool shown: Window.window !== null && Window.window.visible

    title: "Diagnostics"
    onShownChanged: if (shown) facts.refresh()

    SettingRow {
        objectName: "shareRow"
        title: "Share Diagnostics"
        subtitle: card.facts.consentText
        symbol: "waveform.path.ecg"
        symbolColor: Design.named.teal

        SettingsSwitch {
            objectName: "shareDiagnostics"
            label: "Share diagnostics"
            checked: card.facts.sharing
            onToggled: {
                card.facts.sharing = checked
                checked = Qt.binding(() => card.facts.sharing)
            }
        }
    }
    SettingsSeparator {}

    SettingRow {
        objectName: "reportRow"
        title: "What Would Be Sent"
        subtitle: card.facts.reportText
        symbol: "doc.text.magnifyingglass"
        symbolColor: Design.named.blue

        SettingsButton {
            objectName: "showReport"
            title: "Show\u2026"
            enabled: card.facts.sharing
            onClicked: card.reportRequested()
        }
    }
    SettingsSeparator {}

    SettingRow {
        objectName: "crashRow"
        title: "Crash Reports"
        subtitle: card.facts.crashSubtitle
        symbol: "exclamationmark.triangle"
        symbolColor: Design.named.orange

        SettingsButton {
            objectName: "showCrashReports"
            title: "Show in Finder"
            onClicked: UrlOpener.open(card.facts.crashFolder())
        }
    }

    // Made and removed with the consent: a hidden row would stay in the accessibility tree.
    Loader {
        objectName: "identifierRow"
        width: parent.width
        active: card.facts.sharing
        visible: active
        sourceComponent: Column {
            width: card.width
            SettingsSeparator {}
            SettingRow {
                title: "Diagnostics Identifier"
                subtitle: card.facts.identifierText
                symbol: "arrow.triangle.2.circlepath"
                symbolColor: Design.named.purple

                SettingsButton {
                    objectName: "resetIdentifier"
                    title: "Reset"
                    onClicked: card.facts.resetIdentifier()
                }
            }
        }
    }
}
