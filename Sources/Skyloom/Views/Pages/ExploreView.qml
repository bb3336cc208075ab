// The Explore page: one list of sections that scrolls (so only the visible card rows are
// made): the header, the filter chips, then, unfiltered, the categories and the whole
// collection under "All Wallpapers"; filtered, a heading naming the filter with the number
// of matches over the matching cards, or an empty state that clears every filter. The
// results are the model's; the page only reads them and writes the browse query.
import QtQuick
import QtQuick.Controls
import Skyloom

WallpaperGrid {
    id: page

    readonly property bool filtered: summary.filtered

    objectName: "explorePage"
    name: qsTr("Explore")
    items: Lists.results
    titleVisible: false
    sidePadding: 42
    ScrollBar.vertical.policy: ScrollBar.AlwaysOff
    // The chips stay under the pointer when the categories come or go.
    keepsTopDistance: true

    ExploreSummary { id: summary }

    header: Column {
        width: page.width

        ExploreHeader {
            width: parent.width
            poster: summary.headerPoster
        }

        Column {
            id: body
            x: page.sidePadding
            topPadding: 40
            width: parent.width - 2 * page.sidePadding
            spacing: 74

            FilterChips {
                objectName: "filterChips"
                width: body.width
            }

            Column {
                objectName: "categoriesSection"
                visible: !page.filtered
                width: body.width
                spacing: 30

                SectionHeading {
                    title: qsTr("Categories")
                    subtitle: qsTr("Browse wallpapers by category")
                }
                CategoryGrid { width: parent.width }
            }

            Item {
                id: resultsHeading
                objectName: "resultsHeading"
                width: body.width
                height: Math.max(heading.height, sort.height)

                SectionHeading {
                    id: heading
                    objectName: "resultsTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    title: page.filtered ? summary.filterTitle : qsTr("All Wallpapers")
                    subtitle: page.filtered ? summary.resultsSubtitle : summary.catalogSubtitle
                }
                SortPicker {
                    id: sort
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                }
            }

            EmptyState {
                objectName: "noResults"
                visible: page.filtered && summary.resultCount === 0
                width: body.width
                symbol: "magnifyingglass"
                title: qsTr("No wallpapers found")
                subtitle: qsTr("Try a different search or clear your filters.")
            }
            Button {
                objectName: "clearFilters"
                visible: page.filtered && summary.resultCount === 0
                text: qsTr("Clear filters")
                font.pixelSize: TextSize.scaled(13, TextSize.step)
                palette.button: Design.panel
                palette.buttonText: Design.primary
                palette.mid: Design.border
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: clicked()
                onClicked: AppModel.query = Cards.freshQuery()
            }
        }

        // Between the heading and the first row of cards: 28 within the collection
        // section, 74 between the filtered page's sections.
        Item {
            width: 1
            height: summary.resultCount === 0 ? 0 : (page.filtered ? 74 : 28)
        }
    }

    footer: Item { width: 1; height: 60 }
}
