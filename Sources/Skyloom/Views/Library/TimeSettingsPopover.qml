// The day/night card's popover under its clock button: "Day begins" and "Night begins",
// each change written to the model at once. A press outside it or Escape closes it and
// reports `dismissed`, so the page clears its flag.
import QtQuick
import QtQuick.Controls
import Skyloom

ArrowPopup {
    id: popover

    // Shown while true; closing it from outside reports `dismissed`.
    property bool shown: false
    signal dismissed()

    objectName: "timeSettingsPopover"
    inset: 20
    arrowEdge: Qt.TopEdge
    x: parent ? parent.width / 2 - width / 2 : 0
    y: parent ? parent.height + 4 : 0

    onShownChanged: shown ? open() : close()
    onClosed: if (shown) dismissed()
    Component.onCompleted: if (shown) open()

    contentItem: Column {
        spacing: 12

        TimeField {
            id: dayBegins
            objectName: "dayBegins"
            labelWidth: Math.max(naturalLabelWidth, nightBegins.naturalLabelWidth)
            label: qsTr("Day begins")
            minute: AppModel.dayMinute
            onCommitted: (value) => AppModel.dayMinute = value
        }
        TimeField {
            id: nightBegins
            objectName: "nightBegins"
            labelWidth: Math.max(naturalLabelWidth, dayBegins.naturalLabelWidth)
            label: qsTr("Night begins")
            minute: AppModel.nightMinute
            onCommitted: (value) => AppModel.nightMinute = value
        }
    }
}
