// The context menu of the detail page's controls: pause or resume the preview, apply the
// wallpaper to one display (the connected screens by name, in the model's order) and,
// for a video only, use it on the lock screen. The lock-screen item is put in for a video
// and left out otherwise, never hidden.
import QtQuick
import QtQuick.Controls
import Skyloom

PopupMenu {
    id: detailMenu

    property string wallpaperId
    property bool isVideo: false
    property bool playing: true
    signal togglePlaying()

    PopupMenuItem {
        objectName: "playingItem"
        text: detailMenu.playing ? "Pause Preview" : "Resume Preview"
        onTriggered: detailMenu.togglePlaying()
    }
    PopupMenu {
        id: displays
        objectName: "displaysMenu"
        title: "Apply to Display"

        Instantiator {
            model: Lists.displays
            delegate: PopupMenuItem {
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

    property PopupMenuItem lockScreenItem: PopupMenuItem {
        text: "Use on Lock Screen…"
        onTriggered: AppModel.prepareLockScreen(detailMenu.wallpaperId)
    }

    Component.onCompleted: if (isVideo) insertItem(count, lockScreenItem)
}
