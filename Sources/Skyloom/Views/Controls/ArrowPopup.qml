// A popover: a panel with a drawn arrow on its top or bottom edge that points at the
// control it belongs to (its parent). It closes on Escape and on a press outside both the
// panel and the control (the control's own click then decides), never on a press inside.
import QtQuick
import QtQuick.Controls
import Skyloom

Popup {
    id: popover

    // The edge the arrow sits on: Qt.TopEdge (the panel below the control) or Qt.BottomEdge.
    property int arrowEdge: Qt.TopEdge
    // The arrow tip's distance from the panel's left edge.
    property real arrowX: width / 2
    // How far the arrow stands out of the panel.
    readonly property real arrowSize: 9
    // The space of the content inside the panel, on every side.
    property real inset: 16

    leftPadding: inset
    rightPadding: inset
    topPadding: inset + (arrowEdge === Qt.TopEdge ? arrowSize : 0)
    bottomPadding: inset + (arrowEdge === Qt.BottomEdge ? arrowSize : 0)
    margins: 8
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent
    // Escape reaches a popup only while it has the focus.
    focus: true

    background: Item {
        Rectangle {
            id: panel
            anchors.fill: parent
            anchors.topMargin: popover.arrowEdge === Qt.TopEdge ? popover.arrowSize : 0
            anchors.bottomMargin: popover.arrowEdge === Qt.BottomEdge ? popover.arrowSize : 0
            radius: 12
            color: Design.panel
            border.width: 1
            border.color: Design.border
        }
        Canvas {
            id: arrow
            readonly property bool onTop: popover.arrowEdge === Qt.TopEdge
            readonly property color fill: Design.panel
            readonly property color line: Design.border
            x: Math.max(panel.radius, Math.min(popover.arrowX, parent.width - panel.radius)) - width / 2
            y: onTop ? 0 : parent.height - height
            width: popover.arrowSize * 2 + 2
            height: popover.arrowSize + 1
            onFillChanged: requestPaint()
            onLineChanged: requestPaint()
            onOnTopChanged: requestPaint()
            onPaint: {
                const context = getContext("2d")
                context.reset()
                const tip = onTop ? 0.5 : height - 0.5
                const base = onTop ? height : 0
                context.beginPath()
                context.moveTo(0, base)
                context.lineTo(width / 2, tip)
                context.lineTo(width, base)
                context.closePath()
                context.fillStyle = fill
                context.fill()
                // The outline of the two slanted sides; the base joins the panel.
                context.beginPath()
                context.moveTo(0, base)
                context.lineTo(width / 2, tip)
                context.lineTo(width, base)
                context.strokeStyle = line
                context.lineWidth = 1
                context.stroke()
            }
        }
    }
}
