// The main window's alert for one message of the model: its title, its detail and one
// default button "OK" (Return, Enter or a click), on a modal panel centred over the dimmed
// window; Escape closes it too. "OK" does nothing but close; the main view clears the
// model's message in `onClosed`.
import QtQuick
import QtQuick.Controls
import Skyloom

Popup {
    id: alert

    property string title
    property string detail

    objectName: "alert"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 24
    width: 360
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    // The main view is made before it is in its window (again each time the window shows):
    // a panel made then opens once the window is there, at the next turn of the event loop
    // (when the popup itself has followed its parent into the window).
    // It opens once: a panel that was shown and closed stays closed.
    readonly property bool inWindow: parent !== null && parent.Window.window !== null
    property bool presented: false

    function openInWindow() {
        if (inWindow && !presented) open()
    }

    onAboutToShow: presented = true
    onInWindowChanged: if (inWindow) Qt.callLater(openInWindow)
    Component.onCompleted: if (inWindow) open()

    Overlay.modal: Rectangle {
        color: Design.modalDim
    }
    background: Rectangle {
        radius: 14
        color: Design.background
        border.width: 1
        border.color: Design.border
    }

    contentItem: Column {
        spacing: 10
        Accessible.role: Accessible.AlertMessage
        Accessible.name: alert.title
        Accessible.description: alert.detail

        Text {
            objectName: "alertTitle"
            width: parent.width
            text: alert.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 13
            font.weight: Font.Bold
            color: Design.primary
            Accessible.ignored: true
        }
        Text {
            objectName: "alertDetail"
            width: parent.width
            visible: alert.detail !== ""
            text: alert.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: 11
            color: Design.primary
            Accessible.ignored: true
        }
        Item {
            width: parent.width
            height: 8
        }
        PushButton {
            objectName: "alertOK"
            width: parent.width
            text: qsTr("OK")
            prominent: true
            focus: true
            Keys.onReturnPressed: alert.close()
            Keys.onEnterPressed: alert.close()
            onClicked: alert.close()
        }
    }
}
