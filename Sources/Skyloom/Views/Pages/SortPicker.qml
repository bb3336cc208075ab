// The results' sort order: the label "Sort" and a menu of every order (shown as their raw
// texts, not translated), 180 wide together. Choosing one writes only the sort of the
// browse query, in place: one change, which recomputes the results.
import QtQuick
import QtQuick.Controls
import Skyloom

Row {
    id: picker

    // The order shown; follows the query.
    readonly property string current: AppModel.query.sort

    width: 180
    spacing: 8

    ExploreSummary { id: summary }

    Text {
        id: label
        anchors.verticalCenter: parent.verticalCenter
        text: qsTr("Sort")
        textFormat: Text.PlainText
        font.pixelSize: TextSize.scaled(13, TextSize.step)
        color: Design.primary
        Accessible.ignored: true
    }

    // A binding the box's own choice cannot break: the shown order is always the query's.
    Binding {
        target: box
        property: "currentIndex"
        value: summary.sortTitles.indexOf(picker.current)
    }

    ComboBox {
        id: box
        objectName: "sortPicker"
        anchors.verticalCenter: parent.verticalCenter
        width: picker.width - label.width - picker.spacing
        model: summary.sortTitles
        font.pixelSize: TextSize.scaled(13, TextSize.step)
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
        Accessible.name: qsTr("Sort")
        Accessible.description: displayText
        // A user's choice only: the index that follows the query writes nothing.
        onActivated: (index) => {
            if (summary.sortTitles[index] !== AppModel.query.sort)
                AppModel.query.sort = summary.sortTitles[index]
        }
    }
}
