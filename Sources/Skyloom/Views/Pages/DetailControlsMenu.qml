// The context menu of the detail page's controls: pause or resume the preview, apply the
// wallpaper to one display (the connected screens by name, in the model's order) and,
// for a video only, use it on the lock screen. The lock-screen item is put in for a video
// and left out otherwise, never hidden.
import QtQuick
import QtQuick.Controls
import Skyloom

Menu {
    id: detailMenu

    property string wallpaperId
    property bool isVideo: false
    property bool playing: true
    signal togglePlaying()

    MenuItem {
        objectName: "playingItem"
        text: detailMenu.playing ? "Pause Preview" : "Resume Preview"
        onTriggered: detailMenu.togglePlaying()
    }
    Menu {
        id: displays
        objectName: "displaysMenu"
        title: "Apply to Display"

        Instantiator {
            model: Lists.displays
            delegate: MenuItem {
                text: model.name
                onTriggered: AppModel.apply(detailMenu.wallpaperId, model.key)
            }
            onObjectAdded: (index, item) => displays.insertItem(index, item)
            onObjectRemoved: (index, item) => {
                for (let i = 0; i < displays.count; ++i) {
                    if (displays.itemAt(i) === item) return displays.takeItem(i)
                }
            }
        }
    }

    property MenuItem lockScreenItem: MenuItem {
        text: "Use on Lock Screen…"
        onTriggered: AppModel.prepareLockScreen(detailMenu.wallpaperId)
    }

    Component.onCompleted: if (isVideo) insertItem(count, lockScreenItem)
}
