// The preview of the diagnostics report: "What would be sent", that nothing has been
// sent, the report itself (selectable text that scrolls, built again on every change of
// the state), "Copy" (the report of that moment onto an emptied clipboard; the sheet
// stays) and "Done" (also Return), which asks to be dismissed. At least 560 × 480.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: preview

    required property DiagnosticsFacts facts
    signal dismiss()

    objectName: "telemetryPreview"
    implicitWidth: 560
    implicitHeight: Math.max(480, 26 + title.implicitHeight + 14 + note.implicitHeight + 14 + 320 + 14 + buttons.height + 26)

    Rectangle {
        anchors.fill: parent
        color: Design.background
    }

    Column {
        id: column
        x: 26
        y: 26
        width: preview.width - 52
        spacing: 14

        Text {
            id: title
            width: parent.width
            text: qsTr("What would be sent")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: TextSize.scaled(17, TextSize.step)
            font.weight: Font.Bold
            color: Design.primary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            id: note
            width: parent.width
            text: qsTr("Nothing has been sent. Vividra has no endpoint to send this to yet.")
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: TextSize.scaled(12, TextSize.step)
            color: Design.muted
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // The report on the surface colour, 12 inside, scrolling, with its scroll bar shown.
        Rectangle {
            width: parent.width
            height: Math.max(320, preview.height - 52 - title.height - note.height - buttons.height - 3 * column.spacing)
            radius: 10
            color: Design.surface

            Flickable {
                id: scroller
                objectName: "reportScroller"
                anchors.fill: parent
                anchors.margins: 12
                contentWidth: width
                contentHeight: report.height
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AlwaysOn
                    Accessible.name: "Report"
                }

                TextEdit {
                    id: report
                    objectName: "reportText"
                    width: scroller.width - 12
                    text: preview.facts.report
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.Wrap
                    font.pixelSize: TextSize.scaled(11, TextSize.step)
                    color: Design.primary
                    selectionColor: Design.selectedFill
                    selectedTextColor: Design.selectedText
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Report"
                    Accessible.description: text
                }
            }
        }

        Item {
            id: buttons
            width: parent.width
            height: Math.max(copy.implicitHeight, done.implicitHeight)

            SheetButton {
                id: copy
                objectName: "copyReport"
                title: qsTr("Copy")
                onClicked: preview.facts.copyReport()
            }
            SheetButton {
                id: done
                objectName: "doneReport"
                x: parent.width - width
                title: qsTr("Done")
                prominent: true
                onClicked: preview.dismiss()
            }
        }
    }

    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: preview.dismiss()
    }
}
