// The search panel over the main window: a dimmed backdrop whose click closes it, a
// 480-wide panel 122 from the top with the search bar and, while the search text is empty,
// the suggestion chips; while it is not, the matching wallpapers as a grid below the panel.
// Typing writes the model's search text at once, which recomputes the results; Return opens
// the first result.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: overlay

    readonly property bool hasText: AppModel.searchText !== ""

    // Return in the field: the first result's detail page; nothing without results.
    function openFirstResult() {
        const id = Lists.searchResults.idAt(0)
        if (id !== "") AppModel.open(id)
    }

    // The monochrome suggestion: a fresh browse query, then monochrome (two changes of the
    // query), the panel closed and the Explore page shown. The search text stays.
    function showMonochrome() {
        AppModel.query = Cards.freshQuery()
        AppModel.query.monochrome = true
        AppModel.searchVisible = false
        if (AppModel.page !== "Explore") AppModel.page = "Explore"
    }

    objectName: "searchOverlay"

    Rectangle {
        objectName: "searchBackdrop"
        anchors.fill: parent
        color: Design.modalDim

        MouseArea {
            anchors.fill: parent
            onClicked: AppModel.searchVisible = false
        }
    }

    Column {
        id: panel
        objectName: "searchPanel"
        anchors.horizontalCenter: parent.horizontalCenter
        y: 122
        width: 480
        spacing: 12

        Rectangle {
            id: bar
            objectName: "searchBar"
            width: panel.width
            height: 58
            radius: height / 2
            // Opaque: nothing behind the bar shows through the text.
            color: Design.panel
            border.width: 1
            border.color: Design.border

            // The bar takes its clicks, so none reaches the backdrop.
            MouseArea {
                anchors.fill: parent
                onClicked: field.forceActiveFocus(Qt.MouseFocusReason)
            }

            Row {
                id: barItems
                x: 20
                width: bar.width - 40
                height: bar.height
                spacing: 12

                Symbol {
                    id: magnifier
                    anchors.verticalCenter: parent.verticalCenter
                    name: "magnifyingglass"
                    size: 21
                    color: Design.muted
                }
                SearchInput {
                    id: field
                    objectName: "searchField"
                    anchors.verticalCenter: parent.verticalCenter
                    width: barItems.width - magnifier.width - barItems.spacing
                           - (clear.item ? clear.width + barItems.spacing : 0)
                    height: 28
                    boundText: AppModel.searchText
                    onEdited: (text) => AppModel.searchText = text
                    onSubmit: overlay.openFirstResult()
                }
                Loader {
                    id: clear
                    anchors.verticalCenter: parent.verticalCenter
                    active: overlay.hasText
                    sourceComponent: PlainButton {
                        objectName: "clearSearch"
                        text: qsTr("Clear search")
                        onClicked: AppModel.searchText = ""
                        contentItem: Symbol {
                            name: "xmark.circle.fill"
                            // The default symbol size: not scaled.
                            font.pixelSize: 13
                            color: Design.muted
                        }
                    }
                }
            }
        }

        Loader {
            active: !overlay.hasText
            width: panel.width
            sourceComponent: Flickable {
                id: suggestions

                // Scrolls so that a chip the keyboard reached lies wholly in view.
                function reveal(chip) {
                    const left = chip.x
                    const right = chip.x + chip.width
                    if (left < contentX) contentX = left
                    else if (right > contentX + width) contentX = right - width
                }

                objectName: "searchSuggestions"
                height: chips.height
                contentWidth: chips.width
                contentHeight: chips.height
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Suggestions")

                // A mouse's wheel turns the row too: the chips past the panel's edge are
                // reached without a horizontal wheel or a drag.
                WheelHandler {
                    acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
                    onWheel: (event) => {
                        const delta = event.angleDelta.x !== 0 ? event.angleDelta.x : event.angleDelta.y
                        const widest = Math.max(suggestions.contentWidth - suggestions.width, 0)
                        suggestions.contentX = Math.min(Math.max(suggestions.contentX - delta / 2, 0), widest)
                    }
                }

                Row {
                    id: chips
                    spacing: 8

                    Repeater {
                        model: Lists.categories
                        delegate: Chip {
                            required property string categoryName
                            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                            title: categoryName
                            onClicked: AppModel.searchText = categoryName
                            onActiveFocusChanged: if (activeFocus) suggestions.reveal(this)
                        }
                    }
                    Chip {
                        objectName: "monochromeSuggestion"
                        anchors.verticalCenter: parent.verticalCenter
                        title: qsTr("Monochrome (B&W)")
                        onClicked: overlay.showMonochrome()
                        onActiveFocusChanged: if (activeFocus) suggestions.reveal(this)
                    }
                }
            }
        }
    }

    Loader {
        objectName: "searchResultsArea"
        active: overlay.hasText
        x: 52
        y: 246
        width: Math.max(overlay.width - 104, 0)
        height: Math.max(overlay.height - 246 - 35, 0)

        sourceComponent: WallpaperGrid {
            id: results
            objectName: "searchResults"
            name: qsTr("Search results")
            items: Lists.searchResults
            titleVisible: false
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOff }
            header: Loader {
                width: results.width
                active: results.count === 0
                height: item ? item.implicitHeight : 0
                sourceComponent: EmptyState {
                    symbol: "magnifyingglass"
                    title: qsTr("No matching wallpapers")
                    subtitle: qsTr("Try a title, mood, or category.")
                }
            }
        }
    }
}
