// The filter chips above the Explore page's results: the resolution row, then the
// categories, monochrome, lock-screen and, while a filter is set, "Clear", wrapping in a
// block at most 1050 wide. A chip changes its one field of the browse query in place
// (tapping the selected one clears it); "Clear" replaces the whole query.
import QtQuick
import Skyloom

Column {
    id: chips

    spacing: 14

    ExploreSummary { id: summary }

    Row {
        objectName: "resolutionRow"
        spacing: 12

        FilterChipLabel {
            anchors.verticalCenter: parent.verticalCenter
            text: "RESOLUTION"
        }
        Repeater {
            model: summary.resolutionTitles
            delegate: Chip {
                required property string modelData

                anchors.verticalCenter: parent.verticalCenter
                objectName: "resolutionChip"
                title: modelData
                selected: AppModel.query.resolution === modelData
                onClicked: AppModel.query.resolution = selected ? "All" : modelData
            }
        }
    }

    Row {
        spacing: 12

        FilterChipLabel {
            topPadding: 10
            text: "CATEGORY"
        }
        FlowLayout {
            id: flow
            objectName: "categoryFlow"
            width: Math.max(Math.min(chips.width - 88 - 12, 1050), 0)
            spacing: 14

            Repeater {
                model: Lists.categories
                delegate: Chip {
                    readonly property int categoryId: model.id

                    objectName: "categoryChip"
                    title: model.categoryName
                    symbol: model.symbol
                    selected: AppModel.query.category === categoryId
                    onClicked: AppModel.query.category = selected ? undefined : categoryId
                }
            }
            Chip {
                objectName: "monochromeChip"
                title: "Monochrome  B&W"
                symbol: "circle.lefthalf.filled"
                selected: AppModel.query.monochrome
                onClicked: AppModel.query.monochrome = !AppModel.query.monochrome
            }
            Chip {
                objectName: "lockscreenChip"
                title: "Lockscreen Collection"
                symbol: "lock.fill"
                selected: AppModel.query.lockscreen
                onClicked: AppModel.query.lockscreen = !AppModel.query.lockscreen
            }
            // Inserted and taken out, never hidden, so no gap is left for it.
            Repeater {
                model: summary.showsClear ? 1 : 0
                delegate: Chip {
                    objectName: "clearChip"
                    title: "Clear"
                    symbol: "xmark"
                    onClicked: AppModel.query = Cards.freshQuery()
                }
            }
        }
    }
}
