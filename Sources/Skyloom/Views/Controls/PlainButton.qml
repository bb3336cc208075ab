// The base of the application's buttons: the drawn content with its fill is the whole button
// and its clickable area. It emits `clicked` once per click, per Space and per accessible
// press, never while disabled (an accessible press neither while hidden: a hidden button
// stays in the accessibility tree, as invisible); a disabled button takes the one disabled
// look of the application (its content does not dim itself). A help text is a tooltip and
// the accessible description.
import QtQuick
import QtQuick.Controls
import Skyloom

AbstractButton {
    id: button

    // Help text shown on hover and read as the description; empty: none.
    property string help: ""

    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    opacity: enabled ? 1 : 0.4

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: help
    Accessible.focusable: true
    Accessible.onPressAction: if (button.enabled && button.visible) button.clicked()

    ToolTip.text: help
    ToolTip.visible: help !== "" && hovered
    ToolTip.delay: 600
}
