// The wallpapers of a list as rows of cards in a page that scrolls: the page is this
// `ListView` (its upper sections go into `header`), whose rows are made only as they come
// into view, so a list of any length costs only the visible cards. The columns follow
// the width (360 at least, 24 apart, unless the page gives its own), the rows are 20
// apart, and the posters of the first 48 wallpapers are fetched ahead once per identity of
// the list. A card is marked while its row is `selected`; a click runs `cardAction` with
// the card's id when one is given, else opens the wallpaper.
import QtQuick
import QtQuick.Controls
import Skyloom

ListView {
    id: grid

    // A wallpaper list (`Lists.results`).
    property QtObject items: null
    // Passed to every card as its `showTitle`.
    property bool titleVisible: false
    // The page's space on the leading and trailing edges of the rows.
    property real sidePadding: 0
    // The grid's name for assistive technology.
    property string name: "Wallpapers"
    // A scroll bar while the content is taller than the view; false: never one.
    property bool showsIndicators: true
    // The narrowest column and the gaps between columns and between rows.
    property real minimumColumn: 360
    property real columnGap: Cards.gridColumnGap
    property real rowGap: Cards.gridRowGap
    // Called with the clicked card's id in place of opening it; null: none.
    property var cardAction: null
    // A list keeps its first row in place when the sections above it change height; a page
    // that sets this keeps its distance from the top instead, so it opens at its top and
    // what is under the pointer stays put. Content too short for the distance shows its
    // end; the page keeps that place once its list changes again.
    property bool keepsTopDistance: false
    property real topDistance: 0
    property bool keepingTopDistance: false

    readonly property real rowWidth: Math.max(width - 2 * sidePadding, 0)
    readonly property int columns: Cards.gridColumns(rowWidth, minimumColumn, columnGap)
    readonly property real columnWidth: Cards.gridColumnWidth(rowWidth, minimumColumn, columnGap)
    // "count-firstKey-lastKey" of `items`.
    readonly property string identity: prefetch.identity

    spacing: rowGap
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Accessible.role: Accessible.List
    Accessible.name: name
    ScrollBar.vertical: ScrollBar { policy: grid.showsIndicators ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

    onContentYChanged: {
        if (!keepsTopDistance || keepingTopDistance) return
        const distance = contentY - originY
        if (!moving && distance < topDistance) {
            // The view's own moves. Its end coming up to meet a shorter content keeps the
            // page's distance for when the content grows again; a list with no rows, which
            // goes back to its start whenever it lays itself out, goes back to the page's
            // place.
            if (Math.abs(distance - Math.max(contentHeight - height, 0)) < 0.5) return
            if (count === 0 && distance === 0) return keepTopDistance()
        }
        topDistance = distance
    }
    onOriginYChanged: if (keepsTopDistance) keepTopDistance()

    // Back to the page's distance from the top, as far as the content reaches.
    function keepTopDistance() {
        keepingTopDistance = true
        contentY = originY + topDistance
        returnToBounds()
        keepingTopDistance = false
    }

    model: CardRows {
        source: grid.items
        columns: grid.columns
        // The list changes: where the page is now is its place from here on, even where
        // that is short of a distance kept for a longer content.
        onItemCountChanged: if (grid.keepsTopDistance) grid.topDistance = grid.contentY - grid.originY
    }

    delegate: Item {
        id: row

        required property int first
        required property int count

        width: grid.width
        height: grid.columnWidth * 9 / 16

        // A row waiting in the pool for reuse keeps its cards but follows no change. The
        // view only stops drawing it: hidden, its cards read as invisible to assistive
        // technology and take no press.
        ListView.onPooled: {
            slice.active = false
            row.visible = false
        }
        ListView.onReused: {
            slice.active = true
            row.visible = true
        }

        Row {
            x: grid.sidePadding
            spacing: grid.columnGap

            Repeater {
                model: CardSlice {
                    id: slice
                    source: grid.items
                    first: row.first
                    count: row.count
                }
                delegate: WallpaperCard {
                    entry: model
                    width: grid.columnWidth
                    height: grid.columnWidth * 9 / 16
                    showTitle: grid.titleVisible
                    selected: model.selected === true
                    clickAction: grid.cardAction
                }
            }
        }
    }

    PosterPrefetch {
        id: prefetch
        items: grid.items
    }
}
