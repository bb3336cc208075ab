// The bar over the top of the main window's pages, 46 high at every text size: the logo and
// the name on the left; the page tabs and the search button centred; import and settings
// on the right. It keeps nothing: the current tab is the model's page, and every button
// acts on the model.
import QtQuick
import Skyloom

Item {
    id: bar

    objectName: "navigationBar"
    height: 46
    implicitHeight: 46

    // The brand lies on a capsule like the tabs', so that the name reads over a light or a
    // dark hero in every look.
    Rectangle {
        objectName: "brandBacking"
        anchors.fill: brand
        anchors.topMargin: -7
        anchors.bottomMargin: -7
        anchors.leftMargin: -14
        anchors.rightMargin: -14
        radius: height / 2
        color: Qt.rgba(Design.panel.r, Design.panel.g, Design.panel.b, Design.panel.a * 0.66)
        border.width: 1
        border.color: Design.border
    }

    // The edge row: brand on the left, the two buttons on the right.
    Row {
        id: brand
        objectName: "brand"
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        // Loaded each time the bar is made; a file that does not load leaves the name alone.
        Image {
            id: logo
            objectName: "logo"
            anchors.verticalCenter: parent.verticalCenter
            visible: status === Image.Ready
            width: 32
            height: 32
            source: AppModel.resourceURL("logo.png")
            sourceSize: Qt.size(64, 64)
            // Read again each time the bar is made.
            cache: false
            fillMode: Image.PreserveAspectFit
            smooth: true
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Vividra logo")
            Accessible.ignored: !visible
        }
        Text {
            objectName: "brandName"
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Vividra")
            textFormat: Text.PlainText
            font.pixelSize: TextSize.scaled(20, TextSize.step)
            font.weight: Font.Bold
            font.letterSpacing: -0.6
            color: Design.primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        RoundButton {
            objectName: "importButton"
            symbol: "plus"
            label: qsTr("Import wallpaper")
            onClicked: AppModel.importFiles()
        }
        RoundButton {
            objectName: "settingsButton"
            symbol: "gearshape.fill"
            label: qsTr("Settings")
            // The window's opener is read at the click; without one the button does nothing.
            onClicked: AppModel.openSettings()
        }
    }

    // The centre row: the tabs, then search.
    Row {
        anchors.centerIn: parent
        spacing: 10

        Rectangle {
            id: tabGroup
            objectName: "tabGroup"
            anchors.verticalCenter: parent.verticalCenter
            width: tabs.width + 14
            height: tabs.height + 14
            radius: height / 2
            color: Qt.rgba(Design.panel.r, Design.panel.g, Design.panel.b, Design.panel.a * 0.66)
            border.width: 1
            border.color: Design.border
            Accessible.role: Accessible.Grouping
            Accessible.name: qsTr("Pages")

            Row {
                id: tabs
                anchors.centerIn: parent
                spacing: 4

                Repeater {
                    // The page's raw value is its title.
                    model: ["Home", "Explore", "Library"]
                    delegate: Row {
                        id: tabCell

                        required property string modelData
                        required property int index

                        spacing: 4

                        PlainButton {
                            id: tab

                            readonly property bool current: AppModel.page === tabCell.modelData

                            objectName: "tab" + tabCell.modelData
                            anchors.verticalCenter: parent.verticalCenter
                            text: tabCell.modelData
                            leftPadding: 16
                            rightPadding: 16
                            topPadding: 7
                            bottomPadding: 7
                            Accessible.selected: current
                            // Writing the page only when it differs announces no change
                            // for a click on the current tab.
                            onClicked: {
                                if (!current) AppModel.page = tabCell.modelData
                                AppModel.searchVisible = false
                            }

                            contentItem: Text {
                                text: tab.text
                                textFormat: Text.PlainText
                                font.pixelSize: TextSize.scaled(13, TextSize.step)
                                font.weight: Font.Medium
                                color: tab.current ? Design.selectedText : Design.primary
                                Accessible.ignored: true
                            }
                            background: Rectangle {
                                radius: height / 2
                                color: tab.current ? Design.selectedFill : "transparent"
                            }
                        }
                        Rectangle {
                            objectName: "tabSeparator"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: tabCell.index < 2
                            width: 1
                            height: 13
                            color: Design.border
                        }
                    }
                }
            }
        }
        RoundButton {
            objectName: "searchButton"
            anchors.verticalCenter: parent.verticalCenter
            symbol: "magnifyingglass"
            label: qsTr("Search wallpapers")
            onClicked: AppModel.searchVisible = !AppModel.searchVisible
        }
    }
}
