// The sheet that edits one playlist on a working copy (`PlaylistDraft`): the header ("Edit
// Playlist", or "Create Playlist" for a playlist without a name, "Cancel", "Save
// Playlist"), the name, the interval and shuffle with the count of ids, the strip of the
// playlist's wallpapers (while it has any), and a search over the collection whose cards
// are marked while the draft holds them; a click on one takes it out or appends it.
// Nothing reaches the model before "Save Playlist"; "Cancel" and Escape drop the draft.
// The presenter draws the sheet's background.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Skyloom

Item {
    id: editor

    // The `playlist` value as opened, fixed for the sheet's life.
    property var initial: null
    property string search: ""

    // The sheet is done: the presenter takes it away.
    signal dismiss()

    function save() {
        if (!draft.canSave) return
        draft.save()
        editor.dismiss()
    }

    objectName: "playlistEditor"
    // At least 880 × 680, wider when larger text makes the rows need more.
    implicitWidth: Math.max(880, content.implicitWidth + 2 * content.anchors.margins)
    implicitHeight: 680

    PlaylistDraft {
        id: draft
        initial: editor.initial
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 26
        spacing: 20

        SheetHeader {
            Layout.fillWidth: true
            title: draft.title
            titleSize: 17
            confirmTitle: qsTr("Save Playlist")
            confirmEnabled: draft.canSave
            onCancelled: editor.dismiss()
            onConfirmed: editor.save()
        }
        SheetTextField {
            objectName: "playlistName"
            Layout.fillWidth: true
            textSize: 15
            placeholderText: qsTr("Playlist name")
            text: editor.initial ? editor.initial.name : ""
            onEdited: (text) => draft.name = text
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 16

            // "Change every" and its menu: 250 wide at the default text size, growing with it.
            RowLayout {
                Layout.fillWidth: false
                Layout.preferredWidth: 250 * TextSize.scaled(13, TextSize.step) / 13
                spacing: 8
                Text {
                    text: qsTr("Change every")
                    textFormat: Text.PlainText
                    font.pixelSize: TextSize.scaled(13, TextSize.step)
                    color: Design.primary
                    Accessible.ignored: true
                }
                IntervalPicker {
                    objectName: "playlistInterval"
                    Layout.fillWidth: true
                    editor: true
                    label: qsTr("Change every")
                    seconds: draft.interval
                    onChosen: (seconds) => draft.interval = seconds
                }
            }
            Switch {
                id: shuffleSwitch
                objectName: "playlistShuffle"
                text: qsTr("Shuffle")
                checked: draft.shuffle
                onToggled: draft.shuffle = checked
                font.pixelSize: TextSize.scaled(13, TextSize.step)
                spacing: 8
                indicator: Rectangle {
                    x: shuffleSwitch.leftPadding
                    anchors.verticalCenter: parent.verticalCenter
                    implicitWidth: 34
                    implicitHeight: 20
                    radius: height / 2
                    color: shuffleSwitch.checked ? Design.accent : Design.border
                    Rectangle {
                        x: shuffleSwitch.checked ? parent.width - width - 2 : 2
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 8
                        color: "white"
                    }
                }
                contentItem: Text {
                    leftPadding: shuffleSwitch.indicator.width + shuffleSwitch.spacing
                    verticalAlignment: Text.AlignVCenter
                    text: shuffleSwitch.text
                    textFormat: Text.PlainText
                    font: shuffleSwitch.font
                    color: Design.primary
                    Accessible.ignored: true
                }
                Accessible.role: Accessible.CheckBox
                Accessible.name: text
                Accessible.checkable: true
                Accessible.checked: checked
                Accessible.onPressAction: { toggle(); toggled() }
                Accessible.onToggleAction: { toggle(); toggled() }
            }
            Item { Layout.fillWidth: true }
            Text {
                objectName: "selectedCount"
                text: qsTr("%1 selected").arg(draft.count)
                textFormat: Text.PlainText
                font.pixelSize: TextSize.scaled(13, TextSize.step)
                color: Design.muted
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        Loader {
            objectName: "playlistStrip"
            Layout.fillWidth: true
            // Its place stays while the draft is empty, so the grid below never moves when
            // the first pick makes the strip or the last removal takes it away.
            Layout.preferredHeight: 96
            active: draft.count > 0
            sourceComponent: Flickable {
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                contentWidth: cells.width
                contentHeight: height
                clip: true
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Playlist")

                Row {
                    id: cells
                    spacing: 10
                    // Keyed rows: a click, move or removal makes or moves only the cells it changes.
                    Repeater {
                        model: draft.cells
                        delegate: PlaylistStripCell {
                            onMoveEarlier: draft.moveEarlier(position)
                            onMoveLater: draft.moveLater(position)
                            onRemove: draft.remove(wallpaperId)
                        }
                    }
                }
            }
        }
        SheetTextField {
            objectName: "editorSearch"
            Layout.fillWidth: true
            placeholderText: qsTr("Search wallpapers to add")
            onEdited: (text) => editor.search = text
        }
        WallpaperGrid {
            objectName: "editorGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            items: searchTask.items
            name: qsTr("Wallpapers to add")
            titleVisible: true
            showsIndicators: false
            minimumColumn: 180
            columnGap: 14
            rowGap: 14
            cardAction: draft.toggle
        }
    }

    // Declared last, so that it goes after the grid that shows its list.
    SheetSearch {
        id: searchTask
        text: editor.search
        marked: draft.ids
    }
}
