#pragma once
// What the sheets' view tests share: a window that presents a sheet as the main window
// does (a modal popup over the dimmed window, one per presentation, made when the model's
// property is set and closed by the sheet's `dismiss()` or Escape, whereupon the property
// is cleared while it still holds what the sheet shows), beside a window Escape shortcut of
// its own that counts the presses it gets; the sheets' five-wallpaper collection; and
// finding, reading and typing into the sheets' items.

#include <QQuickItem>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

namespace vividra::test {

// `view` is the sheet's view (reading `presenter.shown` and closing `sheet`), `key` the
// presentation's key ("" for none), `value` what a presentation shows, `clear` what closing
// runs while the key is still the sheet's.
inline QByteArray sheetHost(const QString& view, const QString& key, const QString& value, const QString& clear) {
    return QStringLiteral(R"(
        import QtQuick
        import QtQuick.Controls
        import Skyloom
        Rectangle {
            id: root
            color: Design.background
            property int windowEscapes: 0
            Shortcut { sequences: [StandardKey.Cancel]; onActivated: root.windowEscapes++ }
            Loader {
                id: presenter
                objectName: "presenter"
                property string shownId: %2
                property var shown
                function present() {
                    sourceComponent = null
                    shown = undefined
                    if (shownId !== "") { shown = %3; sourceComponent = sheetComponent }
                }
                onShownIdChanged: present()
                Component.onCompleted: present()
            }
            Component {
                id: sheetComponent
                Popup {
                    id: sheet
                    readonly property string shownId: presenter.shownId
                    parent: root
                    modal: true
                    focus: true
                    closePolicy: Popup.CloseOnEscape
                    padding: 0
                    x: Math.round((root.width - width) / 2)
                    y: Math.round((root.height - height) / 2)
                    onClosed: if (presenter.shownId === shownId) { %4 }
                    contentItem: %1
                    Component.onCompleted: open()
                    Overlay.modal: Rectangle { color: Design.modalDim }
                    background: Rectangle { radius: 14; color: Design.background; border.color: Design.border }
                }
            }
        })")
        .arg(view, key, value, clear)
        .toUtf8();
}

// The picker as the main window presents it for `AppModel.picker`.
inline QByteArray pickerHost() {
    return sheetHost("WallpaperPicker { request: presenter.shown; onDismiss: sheet.close() }",
                     "AppModel.picker ? AppModel.picker.id : \"\"", "AppModel.picker", "AppModel.picker = null");
}

// The create sheet as the main window presents it while `AppModel.creatingPlaylist`.
inline QByteArray createSheetHost() {
    return sheetHost("CreatePlaylistSheet { onDismiss: sheet.close() }",
                     "AppModel.creatingPlaylist ? \"create\" : \"\"", "true", "AppModel.creatingPlaylist = false");
}

// The playlist editor as the main window presents it for `AppModel.editingPlaylist`.
inline QByteArray editorHost() {
    return sheetHost("PlaylistEditor { initial: presenter.shown; onDismiss: sheet.close() }",
                     "AppModel.editingPlaylist ? AppModel.editingPlaylist.id : \"\"", "AppModel.editingPlaylist",
                     "AppModel.editingPlaylist = null");
}

// The item with the objectName in the window's item tree, popups included (their items
// are children of the window's overlay, not of the view that made them), or null.
inline QQuickItem* findItem(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}
inline QQuickItem* findItem(QQuickWindow& window, const QString& name) {
    return findItem(window.contentItem(), name);
}

// The cards a card grid shows, in list order (rows top down, cards leading first).
inline QList<QQuickItem*> gridCards(QQuickItem* grid) {
    QList<QQuickItem*> cards;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (item->objectName() == "wallpaperCard" && item->isVisible()) cards << item;
        for (QQuickItem* child : item->childItems()) collect(child);
    };
    const int rows = grid->property("count").toInt();
    for (int row = 0; row < rows; ++row) {
        QQuickItem* rowItem = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, rowItem), Q_ARG(int, row));
        if (!rowItem) continue;
        QList<QQuickItem*> inRow;
        std::function<void(QQuickItem*)> gather = [&](QQuickItem* item) {
            if (item->objectName() == "wallpaperCard" && item->isVisible()) inRow << item;
            for (QQuickItem* child : item->childItems()) gather(child);
        };
        gather(rowItem);
        std::ranges::sort(inRow, {}, [](QQuickItem* card) { return card->x(); });
        cards << inRow;
    }
    return cards;
}

// The ids of those cards, and of the marked ones.
inline QStringList cardIds(QQuickItem* grid, bool markedOnly = false) {
    QStringList ids;
    for (QQuickItem* card : gridCards(grid)) {
        if (!markedOnly || card->property("selected").toBool()) ids << card->property("wallpaperId").toString();
    }
    return ids;
}

// The card of an id, or null.
inline QQuickItem* cardOf(QQuickItem* grid, const QString& id) {
    for (QQuickItem* card : gridCards(grid)) {
        if (card->property("wallpaperId").toString() == id) return card;
    }
    return nullptr;
}

// Lets the window lay out and draw a frame: rows and columns place their items then.
inline void waitForFrame(QQuickWindow& window) {
    bool swapped = false;
    const auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window.update();
    EXPECT_TRUE(runUntil([&] { return swapped; }));
    QObject::disconnect(connection);
}

// The sheets' collection: five wallpapers, newest first 1..5, in three categories.
inline void useFiveWallpapers(ModelFixture& fixture) {
    fixture.setCatalog({wallpaperRecord(1, "Misty Forest", 1, "2024-05-01"),
                        wallpaperRecord(2, "Ocean Waves", 1, "2024-04-01"),
                        wallpaperRecord(3, "Night City", 2, "2024-03-01"),
                        wallpaperRecord(4, "Desert Dunes", 2, "2024-02-01"),
                        wallpaperRecord(5, "Forest Rain", 3, "2024-01-01")});
}

// The bytes of the saved state file, or none while there is no file.
inline std::optional<std::string> stateFileBytes(const AppModel& model) {
    std::ifstream file(model.dataRoot() / "state.json", std::ios::binary);
    if (!file) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Types the text into the window's focused item, one key at a time.
inline void typeText(QQuickWindow& window, const QString& text) {
    for (const QChar character : text) {
        QTest::keyClick(&window, character.toLatin1());
        runOneTurn();
    }
}

}  // namespace vividra::test
