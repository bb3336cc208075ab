// The top of the settings window: the application's icon (94 × 94, left out when it does
// not load), the name "Vividra" (20 bold) and the version line (12, muted), centred 12
// apart, with 36 above and 10 below.
import QtQuick
import Skyloom

Column {
    id: header

    // The icon's file; empty: no icon.
    property url iconSource
    property string versionText

    width: parent ? parent.width : implicitWidth
    spacing: 12
    topPadding: 36
    bottomPadding: 10

    Image {
        objectName: "appIcon"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: header.iconSource.toString() !== ""
        width: 94
        height: 94
        source: header.iconSource
        sourceSize: Qt.size(94 * Screen.devicePixelRatio, 94 * Screen.devicePixelRatio)
        fillMode: Image.PreserveAspectFit
        smooth: true
        Accessible.ignored: true
    }
    Text {
        objectName: "brandName"
        anchors.horizontalCenter: parent.horizontalCenter
        text: "Vividra"
        textFormat: Text.PlainText
        font.pixelSize: TextSize.scaled(20, TextSize.step)
        font.weight: Font.Bold
        color: Design.primary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    Text {
        objectName: "versionText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: header.versionText
        textFormat: Text.PlainText
        font.pixelSize: TextSize.scaled(12, TextSize.step)
        color: Design.muted
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
}
