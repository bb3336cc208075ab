// A sheet of the main window: one sheet view on a modal panel centred over the dimmed
// window. It opens as soon as it is made (in a window); it closes on Escape (unless the view takes
// Escape itself) or when its view emits `dismiss()`. The main view makes one sheet per
// presentation and clears the model's property in `onClosed`, whatever closed it.
import QtQuick
import QtQuick.Controls
import Skyloom

Popup {
    id: sheet

    // The sheet view; its `dismiss()` signal, when it has one, closes the sheet.
    default property Item view

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 0
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    contentItem: view

    onViewChanged: if (view && view.dismiss) view.dismiss.connect(sheet.close)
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
}
