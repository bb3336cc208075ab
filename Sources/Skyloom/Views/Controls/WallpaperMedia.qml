// One wallpaper as moving media: its poster at once, the looping video over it as soon as
// the file to play is resolved, and, when asked for, the loading capsule and the failure
// box with "Retry". The video plays only while `playing` and the main window is visible.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: media

    property alias wallpaper: controller.wallpaper
    // A muted preview that always plays the preview file.
    property alias preview: controller.preview
    property bool playing: true
    // Show the loading capsule and the failure box.
    property bool showFailure: false
    readonly property alias controller: controller

    clip: true

    WallpaperMediaController {
        id: controller
    }

    Poster {
        objectName: "mediaPoster"
        anchors.fill: parent
        url: controller.posterURL
    }

    Loader {
        objectName: "mediaVideo"
        anchors.fill: parent
        active: controller.showsVideo
        sourceComponent: LoopVideo {
            source: controller.source
            speed: controller.speed
            volume: controller.volume
            playing: media.playing && AppModel.browserVisible
            onFirstFrame: function(source) { controller.reportFirstFrame(source) }
            onFailed: function(source, message) { controller.reportFailure(source, message) }
        }
    }

    Rectangle {
        objectName: "mediaLoading"
        visible: controller.loading && media.showFailure
        anchors.centerIn: parent
        width: loadingRow.implicitWidth + 32
        height: loadingRow.implicitHeight + 32
        radius: height / 2
        color: Design.onMedia.controlFill
        Accessible.role: Accessible.StaticText
        Accessible.name: controller.loadingText

        Row {
            id: loadingRow
            anchors.centerIn: parent
            spacing: 8
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: 20
                implicitHeight: 20
                padding: 2
                running: parent.parent.visible
                palette.dark: Design.onMedia.text
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: controller.loadingText
                textFormat: Text.PlainText
                font.pixelSize: TextSize.scaledAs(13, "body", TextSize.step)
                color: Design.onMedia.text
                Accessible.ignored: true
            }
        }
    }

    Rectangle {
        objectName: "mediaFailure"
        visible: controller.failure !== "" && media.showFailure
        anchors.centerIn: parent
        width: Math.min(450, media.width, failureColumn.implicitWidth + 40)
        height: failureColumn.implicitHeight + 40
        radius: 16
        color: Design.panel

        Column {
            id: failureColumn
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12

            Text {
                objectName: "mediaFailureText"
                width: Math.min(implicitWidth, 410)
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: controller.failure
                textFormat: Text.PlainText
                font.pixelSize: TextSize.scaled(12, TextSize.step)
                color: Design.primary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Button {
                objectName: "mediaRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                font.pixelSize: TextSize.scaledAs(13, "body", TextSize.step)
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.onPressAction: controller.retry()
                onClicked: controller.retry()
            }
        }
    }
}
