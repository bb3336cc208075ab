// A small switch of a settings row, its label hidden: `label` is its accessible name.
// `toggled` reports the user's change (a click, Space or an assistive press); the
// switch shows what its `checked` binding gives, which a row re-binds after handing the
// change on, so a refused change shows the value the model kept.
import QtQuick
import QtQuick.Controls
import Skyloom

Switch {
    id: control

    property string label

    text: label
    implicitWidth: implicitIndicatorWidth + leftPadding + rightPadding
    implicitHeight: implicitIndicatorHeight + topPadding + bottomPadding
    padding: 0
    spacing: 0
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4

    indicator: Rectangle {
        implicitWidth: 32
        implicitHeight: 18
        x: control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Design.accent : Design.panel
        border.width: 1
        border.color: control.checked ? Design.accent : Design.border

        Rectangle {
            width: parent.height - 4
            height: width
            radius: width / 2
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            color: "white"
            border.width: 1
            border.color: Qt.rgba(0, 0, 0, 0.12)

            Behavior on x {
                NumberAnimation { duration: 120 }
            }
        }
    }
    contentItem: null

    Accessible.role: Accessible.CheckBox
    Accessible.name: label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: if (control.enabled) { control.toggle(); control.toggled() }
    Accessible.onToggleAction: if (control.enabled) { control.toggle(); control.toggled() }
}
