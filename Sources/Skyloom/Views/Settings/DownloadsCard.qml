// The "Downloads" card: the originals on disk with "Download All…", the download limit
// picker, the preview cache, the original-quality switch, reclaiming the downloads the
// user has not saved, the offline count with "Refresh", each row followed by a separator,
// then the library block (the folder's path or an invitation, "Choose Library…" and,
// with a folder, "Show in Finder").
import QtQuick
import QtQuick.Controls
import Skyloom

SettingsCard {
    id: card

    required property SettingsFacts facts
    // "Reclaim…" asks the window for its confirmation.
    signal reclaimRequested()

    title: "Downloads"

    SettingRow {
        objectName: "originalsRow"
        title: "Downloaded Originals"
        subtitle: card.facts.originalsText
        symbol: "arrow.down.circle"
        symbolColor: Design.named.cyan

        SettingsButton {
            objectName: "downloadAll"
            title: "Download All…"
            onClicked: AppModel.downloadAll()
        }
    }
    SettingsSeparator {}

    SettingRow {
        objectName: "limitRow"
        title: "Download Limit"
        subtitle: card.facts.limitDetail
        symbol: "externaldrive.badge.minus"
        symbolColor: Design.named.mint

        SettingsPicker {
            objectName: "downloadLimit"
            minimumWidth: 104
            label: "Download Limit"
            labels: card.facts.limitLabels
            index: card.facts.limitIndex
            onChosen: (index) => card.facts.chooseLimit(index)
        }
    }
    SettingsSeparator {}

    SettingRow {
        title: "Preview Cache"
        subtitle: card.facts.cacheText
        symbol: "photo.on.rectangle"
        symbolColor: Design.named.purple
    }
    SettingsSeparator {}

    SettingRow {
        title: "Play Originals While Browsing"
        subtitle: "Off, the browser streams a small preview. On, it streams the full-resolution master \u2014 far more bandwidth, and slow to start on a large wallpaper. Either way nothing is saved to disk until you set a wallpaper."
        symbol: "4k.tv"
        symbolColor: Design.named.orange

        SettingsSwitch {
            objectName: "originalQuality"
            label: "Play Originals While Browsing"
            checked: card.facts.originalQuality
            onToggled: {
                card.facts.originalQuality = checked
                checked = Qt.binding(() => card.facts.originalQuality)
            }
        }
    }
    SettingsSeparator {}

    SettingRow {
        objectName: "reclaimRow"
        title: "Reclaim Space"
        subtitle: card.facts.reclaimText
        symbol: "trash"
        symbolColor: Design.named.pink

        SettingsButton {
            objectName: "reclaim"
            title: "Reclaim…"
            enabled: card.facts.canReclaim
            onClicked: card.reclaimRequested()
        }
    }
    SettingsSeparator {}

    SettingRow {
        objectName: "offlineRow"
        title: "Offline Wallpapers"
        subtitle: card.facts.offlineText
        symbol: "externaldrive.fill"
        symbolColor: Design.named.cyan

        SettingsButton {
            objectName: "refreshDownloads"
            title: "Refresh"
            onClicked: card.facts.refreshDownloads()
        }
    }
    SettingsSeparator {}

    Column {
        width: card.width
        padding: 14
        spacing: 11

        FontMetrics {
            id: libraryMetrics
            font: libraryText.font
        }
        TextEdit {
            id: libraryText
            objectName: "libraryText"
            width: parent.width - 28
            // At most three lines.
            height: Math.min(contentHeight, Math.ceil(libraryMetrics.lineSpacing * 3))
            clip: true
            text: card.facts.libraryText
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            font.pixelSize: TextSize.scaled(11, TextSize.step)
            color: Design.muted
            selectionColor: Design.selectedFill
            selectedTextColor: Design.selectedText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Row {
            spacing: 8

            SettingsButton {
                objectName: "chooseLibrary"
                title: "Choose Library…"
                onClicked: AppModel.chooseLibrary()
            }
            // Made and removed with the folder: a hidden button would stay in the
            // accessibility tree.
            Loader {
                active: card.facts.hasLibrary
                visible: active
                sourceComponent: SettingsButton {
                    objectName: "showLibrary"
                    title: "Show in Finder"
                    onClicked: UrlOpener.open(card.facts.libraryFolder())
                }
            }
        }
    }
}
