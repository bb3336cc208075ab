// The categories as a grid of 16:9 tiles (columns of 360 at least, 24 apart both ways):
// each the poster of a wallpaper of the category, darkened towards its bottom edge under
// the category's symbol and name, clipped to radius 27. A tile clears the browse query,
// filters it by its category and shows the Explore page.
import QtQuick
import Skyloom

Item {
    id: grid

    readonly property int columns: Cards.gridColumns(width)
    readonly property real tileWidth: Cards.gridColumnWidth(width)

    implicitHeight: tiles.implicitHeight
    Accessible.role: Accessible.List
    Accessible.name: "Categories"

    Grid {
        id: tiles
        columns: grid.columns
        columnSpacing: Cards.gridColumnGap
        rowSpacing: 24

        Repeater {
            model: Lists.categories
            delegate: PlainButton {
                id: tile

                readonly property int categoryId: model.id
                readonly property string categoryName: model.categoryName
                readonly property string symbol: model.symbol

                objectName: "categoryTile"
                width: grid.tileWidth
                height: grid.tileWidth * 9 / 16
                text: qsTr("Browse %1").arg(categoryName)
                onClicked: {
                    AppModel.query = Cards.freshQuery()
                    AppModel.query.category = tile.categoryId
                    if (AppModel.page !== "Explore") AppModel.page = "Explore"
                }

                CategoryPoster {
                    id: poster
                    wallpaperKey: model.wallpaperKey
                }

                background: null
                contentItem: Item {
                    // The poster and the gradient are drawn in the rounded rectangle
                    // themselves (no offscreen layer per tile); the name keeps clear of
                    // the corners.
                    Item {
                        anchors.fill: parent

                        Poster {
                            anchors.fill: parent
                            radius: 27
                            url: poster.url
                        }
                        Rectangle {
                            anchors.fill: parent
                            radius: 27
                            antialiasing: true
                            gradient: Gradient {
                                GradientStop { position: 0.5; color: "transparent" }
                                GradientStop { position: 1.0; color: Qt.rgba(0, 0, 0, 0.75) }
                            }
                        }
                        Row {
                            anchors.left: parent.left
                            anchors.bottom: parent.bottom
                            anchors.margins: 22
                            spacing: 8

                            Symbol {
                                anchors.verticalCenter: parent.verticalCenter
                                name: tile.symbol
                                size: 23
                                font.weight: Font.Bold
                                color: Design.onMedia.text
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tile.categoryName
                                textFormat: Text.PlainText
                                font.pixelSize: TextSize.scaled(23, TextSize.step)
                                font.weight: Font.Bold
                                color: Design.onMedia.text
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }
    }
}
