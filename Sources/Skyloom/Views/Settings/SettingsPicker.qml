// A pop-up picker of a settings row, its label hidden: `label` is its accessible name.
// It always shows the choice `index` of `labels` (-1: none, an empty box), whatever the
// box chose last; picking another choice reports `chosen(index)` for the row to store.
// It is `minimumWidth` wide, or wider where its widest choice needs more at the current
// text size, so no choice is cut.
import QtQuick
import QtQuick.Controls
import Skyloom

ComboBox {
    id: box

    property string label
    property var labels: []
    property int index: -1

    property real minimumWidth: 0

    signal chosen(int index)

    // The widest choice at the current font (the box's own widest-text measure is not
    // redone when the text size changes), with the box's paddings and the 12 + 1 of the
    // style's field inside it (a constant: reading the field's own padding loops).
    readonly property real widestLabel: {
        // Read again when the font changes (the metrics' height follows it).
        let widest = labelMetrics.height > 0 ? 0 : 0
        for (const each of labels) widest = Math.max(widest, labelMetrics.advanceWidth(each))
        return widest
    }
    width: Math.max(minimumWidth, Math.ceil(widestLabel) + 2 + 13 + leftPadding + rightPadding)

    model: labels
    font.pixelSize: TextSize.scaled(12, TextSize.step)
    palette.button: Design.panel
    palette.buttonText: Design.primary
    palette.window: Design.panel
    palette.windowText: Design.primary
    palette.text: Design.primary
    palette.base: Design.panel
    palette.highlight: Design.selectedFill
    palette.highlightedText: Design.selectedText
    palette.mid: Design.border
    palette.dark: Design.border
    Accessible.role: Accessible.ComboBox
    Accessible.name: label
    Accessible.description: displayText

    FontMetrics {
        id: labelMetrics
        font: box.font
    }

    Binding {
        target: box
        property: "currentIndex"
        value: box.index
    }

    onActivated: (picked) => {
        if (picked !== box.index)
            box.chosen(picked)
    }
}
