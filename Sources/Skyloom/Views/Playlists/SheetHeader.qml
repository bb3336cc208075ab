// The action row at the top of a sheet: the title, a flexible space, "Cancel" and the
// prominent confirming button. Escape runs "Cancel" and Return or Enter the confirming
// button, only while the header is `active` (shown) and, for the confirming button, only
// while it is enabled; otherwise the keys go on to whoever else takes them.
import QtQuick
import QtQuick.Layouts
import Skyloom

RowLayout {
    id: header

    property string title
    // The title's base size and weight (a sheet's own title font).
    property real titleSize: 17
    property int titleWeight: Font.Bold
    property string confirmTitle
    // The input is valid: the confirming button and Return act.
    property bool confirmEnabled: false
    // The keys act: by default while the header is shown (its sheet is presented).
    property bool active: header.visible

    // "Cancel" or Escape: close the sheet, nothing else.
    signal cancelled()
    // The confirming button or Return while it is enabled.
    signal confirmed()

    spacing: 8

    Text {
        objectName: "sheetTitle"
        Layout.fillWidth: true
        Layout.rightMargin: 8
        text: header.title
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: TextSize.scaled(header.titleSize, TextSize.step)
        font.weight: header.titleWeight
        color: Design.primary
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    SheetButton {
        objectName: "sheetCancel"
        title: qsTr("Cancel")
        onClicked: header.cancelled()
    }
    SheetButton {
        objectName: "sheetConfirm"
        title: header.confirmTitle
        prominent: true
        enabled: header.confirmEnabled
        onClicked: header.confirmed()
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        enabled: header.active
        onActivated: header.cancelled()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: header.active && header.confirmEnabled
        onActivated: header.confirmed()
    }
}
