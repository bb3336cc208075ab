// A continuous slider of a settings row over 0 to 1, without steps: `label` is its
// accessible name. It always shows `level`, whatever the handle did last; each
// movement by the user reports `moved` with the handle's value for the row to store.
// Disabled, it keeps showing `level`, dimmed.
import QtQuick
import QtQuick.Controls
import Skyloom

Slider {
    id: slider

    property string label
    property real level: 0

    from: 0
    to: 1
    stepSize: 0
    padding: 0
    implicitHeight: 18
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4
    Accessible.role: Accessible.Slider
    Accessible.name: label

    Binding {
        target: slider
        property: "value"
        value: slider.level
    }

    background: Rectangle {
        x: slider.leftPadding
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: slider.availableWidth
        height: 4
        radius: 2
        color: Design.border

        Rectangle {
            width: slider.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Design.accent
        }
    }

    handle: Rectangle {
        x: slider.leftPadding + slider.visualPosition * (slider.availableWidth - width)
        y: slider.topPadding + (slider.availableHeight - height) / 2
        width: 16
        height: 16
        radius: 8
        color: "white"
        border.width: 1
        border.color: slider.visualFocus ? Design.accent : Qt.rgba(0, 0, 0, 0.2)
    }
}
