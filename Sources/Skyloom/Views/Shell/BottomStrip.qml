// The strip at the bottom edge of the main window, centred: while an operation runs, its
// progress (a busy indicator, the operation's text on one line and, only while a wallpaper
// is being applied, "Cancel"), 20 above the edge on a page and 105 above it on a detail
// page; otherwise the model's toast in a fixed font, as high (so it never covers the
// detail page's controls). The operation wins over the toast; with neither, nothing. Both
// lie on a translucent capsule; assistive technology hears the progress as a progress bar
// and the toast as an alert, each named by its text, shown (and announced) only while on
// screen, a turn after its text arrived.
import QtQuick
import QtQuick.Controls
import Skyloom

Item {
    id: strip

    // The model's optional texts are undefined while they hold nothing.
    readonly property bool working: AppModel.operation !== undefined
    readonly property bool toasting: !working && AppModel.toast !== undefined

    objectName: "bottomStrip"

    StripLoader {
        objectName: "progressStrip"
        active: strip.working
        text: AppModel.operation ?? ""
        // On the loader: a control resets its own role when accessibility starts late.
        Accessible.role: Accessible.ProgressBar
        sourceComponent: Capsule {
            horizontalPadding: 20

            contentItem: Row {
                spacing: 12

                BusyIndicator {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    padding: 0
                    running: true
                    // The Basic style draws it in the palette's dark colour: the look's text.
                    palette.dark: Design.primary
                    Accessible.ignored: true
                }
                Text {
                    objectName: "operationText"
                    anchors.verticalCenter: parent.verticalCenter
                    // One line, cut short within the window.
                    width: Math.min(implicitWidth, strip.width - 200)
                    text: AppModel.operation ?? ""
                    textFormat: Text.PlainText
                    maximumLineCount: 1
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: Design.primary
                    Accessible.ignored: true
                }
                Loader {
                    anchors.verticalCenter: parent.verticalCenter
                    active: AppModel.applyingID !== undefined
                    sourceComponent: PushButton {
                        objectName: "cancelOperation"
                        text: qsTr("Cancel")
                        onClicked: AppModel.cancelOperation()
                    }
                }
            }
        }
    }

    StripLoader {
        objectName: "toastStrip"
        active: strip.toasting
        text: AppModel.toast ?? ""
        Accessible.role: Accessible.AlertMessage
        sourceComponent: Capsule {
            horizontalPadding: 22

            contentItem: Text {
                objectName: "toastText"
                text: AppModel.toast ?? ""
                textFormat: Text.PlainText
                // The callout size, fixed: not the scaled text size.
                font.pixelSize: 12
                color: Design.primary
                Accessible.ignored: true
            }
        }
    }

    // One strip at the bottom edge, named by its text for assistive technology. It shows a
    // turn after a text arrives (hidden while there is none), so that a screen reader has
    // the name when it hears the strip show: Qt announces a new name only after the
    // bindings that follow it have run.
    component StripLoader: Loader {
        id: loader

        property string text: ""
        property bool announced: false

        function announce() { loader.announced = loader.text !== "" }

        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: AppModel.selection ? 105 : 20
        visible: active && announced
        Accessible.name: text
        onTextChanged: {
            if (text === "") announced = false
            else if (!announced) Qt.callLater(loader.announce)
        }
        Component.onCompleted: if (text !== "") Qt.callLater(loader.announce)
    }

    // The translucent capsule of both strips, 13 above and below its content.
    component Capsule: Control {
        Accessible.ignored: true
        topPadding: 13
        bottomPadding: 13
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(Design.panel.r, Design.panel.g, Design.panel.b, Design.panel.a * 0.72)
            border.width: 1
            border.color: Design.separator
        }
    }
}
