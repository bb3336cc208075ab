// A minute of the day to read and change: its label, then the time as text ("6:00 AM") and
// a stepper. Typing is committed by Return or by leaving the field, a step at once; each
// commit that changes the minute reports it once through `committed`. The part under the
// cursor (hour, minutes, AM/PM) is the one a step or an arrow key changes. It never goes
// through a date, so a day with a clock change reads and writes the same minutes.
import QtQuick
import QtQuick.Controls
import Skyloom

Row {
    id: field

    property string label
    // The stored minute (shown brought into the day).
    property real minute: 0
    signal committed(int minute)

    // The cursor's place in the text when the field last had it: the part a step changes
    // (the hour until the user puts the cursor elsewhere).
    property int stepCursor: 0
    // The label's own width, and the room it gets: fields stacked together give each the
    // widest, so that their boxes line up.
    readonly property real naturalLabelWidth: labelText.implicitWidth
    property real labelWidth: naturalLabelWidth

    spacing: 10
    // 205, wider only where a larger text size would cut the label short.
    width: Math.max(205, Math.ceil(labelWidth) + spacing + box.width)

    function commit(value) {
        if (Schedule.timeText(value) !== Schedule.timeText(field.minute)) field.committed(value)
        input.text = Qt.binding(() => Schedule.timeText(field.minute))
    }
    function stepBy(direction) {
        field.commit(Schedule.step(field.minute, input.text, field.stepCursor, direction))
    }

    Text {
        id: labelText
        anchors.verticalCenter: parent.verticalCenter
        width: field.width - box.width - field.spacing
        text: field.label
        textFormat: Text.PlainText
        elide: Text.ElideRight
        font.pixelSize: TextSize.scaled(12, TextSize.step)
        color: Design.primary
        Accessible.ignored: true
    }
    Rectangle {
        id: box
        anchors.verticalCenter: parent.verticalCenter
        width: input.implicitWidth + stepper.width + 10
        height: Math.max(input.implicitHeight, stepper.height) + 4
        radius: 6
        color: Design.surface
        border.width: 1
        border.color: input.activeFocus ? Design.primary : Design.border

        TextField {
            id: input
            objectName: "timeInput"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 8
            rightPadding: 4
            topPadding: 4
            bottomPadding: 4
            implicitWidth: metrics.advanceWidth + leftPadding + rightPadding + 2
            background: null
            text: Schedule.timeText(field.minute)
            font.pixelSize: TextSize.scaled(12, TextSize.step)
            color: Design.primary
            selectByMouse: true
            Accessible.name: field.label
            // Only a cursor the user placed: a text set from outside puts it at the end.
            onCursorPositionChanged: if (activeFocus) field.stepCursor = cursorPosition
            // Return, Enter or leaving the field; a text that is no time goes back.
            onEditingFinished: {
                const typed = Schedule.parseTime(text)
                if (typed === undefined) text = Qt.binding(() => Schedule.timeText(field.minute))
                else field.commit(typed)
            }
            Keys.onUpPressed: field.stepBy(1)
            Keys.onDownPressed: field.stepBy(-1)

            TextMetrics {
                id: metrics
                font: input.font
                text: "12:00 AM"
            }
        }
        Column {
            id: stepper
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter

            SymbolButton {
                objectName: "timeUp"
                symbol: "chevron.up"
                size: 11
                label: qsTr("%1 later").arg(field.label)
                foreground: Design.muted
                onClicked: field.stepBy(1)
            }
            SymbolButton {
                objectName: "timeDown"
                symbol: "chevron.down"
                size: 11
                label: qsTr("%1 earlier").arg(field.label)
                foreground: Design.muted
                onClicked: field.stepBy(-1)
            }
        }
    }
}
