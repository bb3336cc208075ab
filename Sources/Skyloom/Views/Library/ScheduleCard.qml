// One automation card of the Library page (day and night, or light and dark): the heading,
// the "Enable" switch (on exactly while the model's automation is the card's mode; it keeps
// no value of its own, so a refused switch shows off again at once) and the fold button;
// unfolded, the two wallpaper slots and, on the day/night card, the clock button with the
// popover of the two times. The fold and popover flags belong to the page.
import QtQuick
import QtQuick.Controls
import Skyloom

Column {
    id: card

    // "dayNight" or "appearance".
    property string mode
    property string title
    property string subtitle
    property string first
    property string second
    // The slots' wallpaper ids, undefined while absent.
    property var firstID
    property var secondID
    // The page's flags: the slots are shown; the time popover is open.
    property bool expanded: true
    property bool timeSettingsShown: false
    signal foldToggled()
    signal timeSettingsRequested(bool shown)

    readonly property bool dayNight: mode === "dayNight"
    readonly property bool enabledNow: AppModel.automation === mode

    spacing: 31

    Item {
        width: card.width
        height: Math.max(heading.height, toggle.height, fold.height)

        SectionHeading {
            id: heading
            anchors.verticalCenter: parent.verticalCenter
            title: card.title
            subtitle: card.subtitle
        }
        Row {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8

            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: toggle.implicitWidth + 24
                height: toggle.implicitHeight + 12
                radius: 9
                color: Design.surface

                Switch {
                    id: toggle
                    objectName: card.mode + "Switch"
                    anchors.centerIn: parent
                    padding: 0
                    text: qsTr("Enable")
                    font.pixelSize: TextSize.scaled(13, TextSize.step)
                    font.weight: Font.Medium
                    spacing: 8
                    // A capsule track in the look's colours with a round knob.
                    indicator: Rectangle {
                        x: toggle.leftPadding
                        y: (toggle.height - height) / 2
                        implicitWidth: 32
                        implicitHeight: 18
                        radius: height / 2
                        color: toggle.checked ? Design.accent : Design.border
                        Rectangle {
                            x: toggle.checked ? parent.width - width - 2 : 2
                            y: 2
                            width: parent.height - 4
                            height: width
                            radius: width / 2
                            color: "white"
                            Behavior on x { NumberAnimation { duration: 120 } }
                        }
                    }
                    // The label in the look's text colour (the style's label follows the
                    // palette of the active window only).
                    contentItem: Text {
                        leftPadding: toggle.indicator.width + toggle.spacing
                        verticalAlignment: Text.AlignVCenter
                        text: toggle.text
                        textFormat: Text.PlainText
                        font: toggle.font
                        color: Design.primary
                        Accessible.ignored: true
                    }
                    checked: card.enabledNow
                    Accessible.name: card.dayNight ? qsTr("Enable day and night wallpapers")
                                                   : qsTr("Enable light and dark wallpapers")
                    Accessible.onPressAction: toggle.toggle(), toggle.toggled()
                    onToggled: {
                        AppModel.enableSchedule(card.mode, checked)
                        // The model decides: show what it holds now.
                        checked = Qt.binding(() => card.enabledNow)
                    }
                }
            }
            PlainButton {
                id: fold
                objectName: card.mode + "Fold"
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                text: card.dayNight ? qsTr("Toggle day and night wallpapers") : qsTr("Toggle appearance wallpapers")
                onClicked: card.foldToggled()
                contentItem: Item {
                    Symbol {
                        anchors.centerIn: parent
                        name: "chevron.down"
                        size: 13
                        color: Design.primary
                        rotation: card.expanded ? 0 : -90
                    }
                }
                background: Rectangle {
                    radius: 8
                    color: Design.surface
                }
            }
        }
    }

    // Made only while unfolded, so folded slots are not in the accessibility tree.
    Loader {
        objectName: card.mode + "Slots"
        active: card.expanded
        visible: active
        sourceComponent: Row {
            spacing: 20

            ScheduleSlot {
                label: card.first
                wallpaperId: card.firstID
                symbol: "sun.max.fill"
            }
            ScheduleSlot {
                label: card.second
                wallpaperId: card.secondID
                symbol: "moon.fill"
            }
            Loader {
                active: card.dayNight
                visible: active
                sourceComponent: SymbolButton {
                    id: clock
                    objectName: "timeButton"
                    symbol: "clock"
                    size: 20
                    label: qsTr("Change day and night times")
                    foreground: Design.muted
                    onClicked: card.timeSettingsRequested(!card.timeSettingsShown)

                    TimeSettingsPopover {
                        shown: card.timeSettingsShown
                        onDismissed: card.timeSettingsRequested(false)
                    }
                }
            }
        }
    }
}
