// The sheet of the settings window that holds the report's preview: a window of its own
// (the preview is wider than the settings window), modal to the settings window and
// centred over it near its top. It shows as soon as it is made; "Done", Return, Escape or
// the window's own closing close it, and `closed` then tells the settings view.
import QtQuick
import QtQuick.Window
import Skyloom

Window {
    id: sheet

    required property DiagnosticsFacts facts
    // The settings window it belongs to.
    required property var host
    signal closed()

    objectName: "telemetrySheet"
    title: qsTr("What would be sent")
    flags: Qt.Dialog
    modality: Qt.WindowModal
    transientParent: host
    color: Design.background
    minimumWidth: 560
    minimumHeight: 480
    width: preview.implicitWidth
    height: preview.implicitHeight
    x: host ? host.x + Math.round((host.width - width) / 2) : 0
    y: host ? host.y + 28 : 0

    Component.onCompleted: {
        show()
        requestActivate()
    }
    onVisibleChanged: if (!visible) sheet.closed()

    TelemetryPreview {
        id: preview
        anchors.fill: parent
        facts: sheet.facts
        onDismiss: sheet.close()
    }

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: sheet.close()
    }
}
