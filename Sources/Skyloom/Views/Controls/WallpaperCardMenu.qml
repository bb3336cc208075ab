// The context menu of a wallpaper card: open, apply, save or unsave, add to a playlist
// (a new one, or one of the stored playlists), use on the lock screen (videos only),
// export, remove the download (only while there is one). Items whose condition fails are
// taken out of the menu, never hidden, so the menu has no gap.
import QtQuick
import QtQuick.Controls
import Skyloom

PopupMenu {
    id: cardMenu

    property string wallpaperId
    property bool favorite: false
    property bool isVideo: false
    property bool canRemoveDownload: false

    PopupMenuItem {
        text: "Open"
        onTriggered: AppModel.open(cardMenu.wallpaperId)
    }
    PopupMenuItem {
        text: "Apply Wallpaper"
        onTriggered: AppModel.apply(cardMenu.wallpaperId, undefined)
    }
    PopupMenuItem {
        objectName: "favoriteItem"
        text: cardMenu.favorite ? "Remove from Saved" : "Save Wallpaper"
        onTriggered: AppModel.toggleFavorite(cardMenu.wallpaperId)
    }
    PopupMenu {
        id: playlists
        title: "Add to Playlist"

        PopupMenuItem {
            text: "New Playlist…"
            onTriggered: AppModel.editingPlaylist = Cards.newPlaylist(cardMenu.wallpaperId)
        }
        Instantiator {
            model: Lists.playlists
            delegate: PopupMenuItem {
                text: model.name
                onTriggered: AppModel.addToPlaylist(cardMenu.wallpaperId, model.id)
            }
            onObjectAdded: (index, item) => playlists.insertItem(index + 1, item)
            onObjectRemoved: (index, item) => {
                for (let i = 0; i < playlists.count; ++i) {
                    if (playlists.itemAt(i) === item) return playlists.takeItem(i)
                }
            }
        }
    }
    PopupMenuItem {
        text: "Export Original…"
        onTriggered: AppModel.exportOriginal(cardMenu.wallpaperId)
    }

    // The conditional items, placed after the item they follow while their condition holds.
    property PopupMenuItem lockScreenItem: PopupMenuItem {
        text: "Use on Lock Screen…"
        onTriggered: AppModel.prepareLockScreen(cardMenu.wallpaperId)
    }
    property PopupMenuItem removeDownloadItem: PopupMenuItem {
        text: "Remove Download"
        onTriggered: AppModel.removeDownload(cardMenu.wallpaperId)
    }

    function indexOf(item) {
        for (let i = 0; i < cardMenu.count; ++i) {
            if (cardMenu.itemAt(i) === item) return i
        }
        return -1
    }
    // Puts `item` in at `position` when `present`, takes it out otherwise.
    function place(item, present, position) {
        const at = indexOf(item)
        if (present && at < 0) cardMenu.insertItem(position, item)
        else if (!present && at >= 0) cardMenu.takeItem(at)
    }
    function arrange() {
        place(lockScreenItem, isVideo, 4)
        place(removeDownloadItem, canRemoveDownload, cardMenu.count)
    }

    onIsVideoChanged: arrange()
    onCanRemoveDownloadChanged: arrange()
    Component.onCompleted: arrange()
}
