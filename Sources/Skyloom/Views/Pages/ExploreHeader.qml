// The Explore page's header, 535 high across the page: the explore poster, dimmed and
// fading into the page's background over its lower half, under the title, the tagline and
// the button that opens the search panel.
import QtQuick
import Skyloom

Item {
    id: header

    // The poster's address.
    property url poster

    height: 535

    Poster {
        anchors.fill: parent
        url: header.poster
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.47)
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop {
                position: 0.5
                color: Qt.rgba(Design.background.r, Design.background.g, Design.background.b, 0)
            }
            GradientStop { position: 1.0; color: Design.background }
        }
    }

    // Centred in the header with 35 more above it.
    Column {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.verticalCenter: parent.verticalCenter
        anchors.verticalCenterOffset: 35 / 2
        spacing: 16

        Text {
            objectName: "exploreTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Explore")
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(40, TextSize.step)
            font.weight: Font.Bold
            font.letterSpacing: -1
            color: Design.onMedia.text
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "exploreTagline"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Let your wallpaper tell a story. No ads. No limits.\nMade for your Mac.")
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            font.pixelSize: TextSize.scaled(15, TextSize.step)
            font.weight: Font.DemiBold
            lineHeightMode: Text.FixedHeight
            lineHeight: metrics.lineSpacing + 6
            color: Design.onMedia.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text

            FontMetrics {
                id: metrics
                font.pixelSize: TextSize.scaled(15, TextSize.step)
                font.weight: Font.DemiBold
            }
        }
        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: search.width
            height: search.height + 8

            PlainButton {
                id: search
                objectName: "findWallpaper"
                y: 8
                text: qsTr("Find your wallpaper")
                leftPadding: 22
                rightPadding: 22
                topPadding: 13
                bottomPadding: 13
                onClicked: AppModel.searchVisible = true

                contentItem: Row {
                    spacing: 6

                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "magnifyingglass"
                        size: 14
                        font.weight: Font.Bold
                        color: Design.accent.hslLightness > 0.7 ? "black" : Design.onMedia.text
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: search.text
                        textFormat: Text.PlainText
                        font.pixelSize: TextSize.scaled(14, TextSize.step)
                        font.weight: Font.Bold
                        // Black on the pale accent of the dark high-contrast look, where
                        // white would not reach a contrast of 4.5.
                        color: Design.accent.hslLightness > 0.7 ? "black" : Design.onMedia.text
                        Accessible.ignored: true
                    }
                }
                background: Rectangle {
                    radius: height / 2
                    color: Design.accent
                }
            }
        }
    }
}
