// The small sheet that names a new playlist and chooses how often it changes: the header
// ("Create Playlist", "Cancel", "Create"), a divider, then the name field (which takes the
// keyboard focus when the sheet is shown) and the interval pop-up, each on a rounded
// surface. "Create" stores an empty playlist (fresh id, the name as typed, shuffle off)
// and asks to be closed; it is disabled while the trimmed name is empty. The presenter
// draws the sheet's background.
import QtQuick
import QtQuick.Layouts
import Skyloom

Item {
    id: sheet

    // The name as typed and the interval in seconds, the sheet's own state.
    property string name: ""
    property real interval: 300

    // The sheet is done: the presenter takes it away.
    signal dismiss()

    readonly property bool canCreate: Sheets.nameIsValid(name)

    function create() {
        if (!sheet.canCreate) return
        AppModel.savePlaylist(Sheets.newPlaylist(sheet.name, sheet.interval))
        sheet.dismiss()
    }

    // The focus goes to the name field once the sheet is in its window.
    function focusName() {
        const target = sheet.Window.window
        if (target !== null) Qt.callLater(function() {
            if (sheet.Window.window === target) nameField.forceActiveFocus(Qt.OtherFocusReason)
        })
    }
    Component.onCompleted: focusName()
    Window.onWindowChanged: focusName()

    objectName: "createPlaylistSheet"
    implicitWidth: Math.max(460, content.implicitWidth)
    implicitHeight: content.implicitHeight

    ColumnLayout {
        id: content
        anchors.fill: parent
        spacing: 0

        SheetHeader {
            Layout.fillWidth: true
            Layout.margins: 20
            title: qsTr("Create Playlist")
            titleSize: 14
            confirmTitle: qsTr("Create")
            confirmEnabled: sheet.canCreate
            onCancelled: sheet.dismiss()
            onConfirmed: sheet.create()
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Design.separator
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 24
            spacing: 14

            FormHeading {
                text: qsTr("Name")
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: nameField.implicitHeight + 28
                radius: 12
                antialiasing: true
                color: Design.surface

                SheetTextField {
                    id: nameField
                    objectName: "playlistName"
                    anchors.fill: parent
                    anchors.margins: 14
                    bordered: false
                    textSize: 14
                    placeholderText: qsTr("Playlist name")
                    onEdited: (text) => sheet.name = text
                }
            }
            FormHeading {
                Layout.topMargin: 16
                text: qsTr("Auto Change")
            }
            Rectangle {
                Layout.fillWidth: true
                implicitWidth: intervalRow.implicitWidth + 28
                implicitHeight: intervalRow.implicitHeight + 28
                radius: 12
                antialiasing: true
                color: Design.surface

                RowLayout {
                    id: intervalRow
                    anchors.fill: parent
                    anchors.margins: 14

                    Text {
                        Layout.fillWidth: true
                        Layout.minimumWidth: implicitWidth
                        text: qsTr("Auto change every")
                        textFormat: Text.PlainText
                        font.pixelSize: TextSize.scaled(14, TextSize.step)
                        color: Design.primary
                        Accessible.ignored: true
                    }
                    IntervalPicker {
                        objectName: "playlistInterval"
                        // 135 wide at the default text size, growing with it.
                        Layout.preferredWidth: 135 * TextSize.scaled(14, TextSize.step) / 14
                        label: qsTr("Auto change every")
                        seconds: sheet.interval
                        font.pixelSize: TextSize.scaled(14, TextSize.step)
                        onChosen: (seconds) => sheet.interval = seconds
                    }
                }
            }
        }
    }

    // A heading of the form: 14 semibold, 10 in from each side.
    component FormHeading: Text {
        Layout.leftMargin: 10
        Layout.rightMargin: 10
        textFormat: Text.PlainText
        font.pixelSize: TextSize.scaled(14, TextSize.step)
        font.weight: Font.DemiBold
        color: Design.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
}
