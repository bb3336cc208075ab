#pragma once
// The Explore page's test fixture: a small catalogue with categories, monochrome and
// lock-screen wallpapers, a generated one of any size, and the page loaded in a harness
// with what a user reads from it (heading, count, chips, cards, the sort shown).

#include <QQuickItem>
#include <QSignalSpy>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Support/App/EventLoop.hpp"
#include "Support/App/ViewHarness.hpp"

namespace vividra::test {

// Five wallpapers; latest first: 1 Coral (Nature), 3 Aurora (Nature, monochrome),
// 4 Zenith (Space), 2 Nebula (Space, monochrome), 5 Beach (Anime, lock screen).
inline void useExploreCatalog(ViewHarness& harness) {
    auto record = [](std::int64_t key, const std::string& title, std::int64_t category, const std::string& date,
                     bool monochrome, bool lockscreen) {
        Json json = wallpaperRecord(key, title, category, date, key * 10);
        json["is_monochrome"] = monochrome;
        json["for_lockscreen"] = lockscreen;
        return json;
    };
    harness.fixture.setCatalog({record(1, "Coral", 1, "2024-01-05", false, false),
                                record(2, "Nebula", 2, "2024-01-02", true, false),
                                record(3, "Aurora", 1, "2024-01-04", true, false),
                                record(4, "Zenith", 2, "2024-01-03", false, false),
                                record(5, "Beach", 3, "2024-01-01", false, true)});
    harness.fixture.resources.write("categories.json", R"({"categories":[
        {"id":1,"category_name":"Nature","wallpaper_key":1},
        {"id":2,"category_name":"Space","wallpaper_key":2},
        {"id":3,"category_name":"Anime","wallpaper_key":5}]})");
}

inline std::vector<Json> generatedCatalog(int count) {
    std::vector<Json> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int key = 1; key <= count; ++key) {
        Json json = wallpaperRecord(key, "Wallpaper " + std::to_string(key), 1 + key % 20, "2024-01-01", key);
        json["is_monochrome"] = key % 7 == 0;
        records.push_back(std::move(json));
    }
    return records;
}

// The first item under `item` (itself included) that `matches`, depth first.
inline QQuickItem* findItem(QQuickItem* item, const std::function<bool(QQuickItem*)>& matches) {
    if (item == nullptr) return nullptr;
    if (matches(item)) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, matches)) return found;
    return nullptr;
}

inline QQuickItem* findNamed(QQuickItem* item, const QString& objectName) {
    return findItem(item, [&](QQuickItem* candidate) { return candidate->objectName() == objectName; });
}

// Lets the bindings and layouts of the last change settle: the window draws a frame (its
// items are polished before it), twice, since a placement can move what a parent places.
inline void settle(ViewHarness& harness) {
    for (int frame = 0; frame < 2; ++frame) {
        QSignalSpy swapped(&harness.window(), &QQuickWindow::frameSwapped);
        harness.window().update();
        EXPECT_TRUE(runUntil([&] { return swapped.count() > 0; }));
    }
}

class ExplorePage {
public:
    explicit ExplorePage(ViewHarness& harness) : harness_(harness) {
        page_ = harness.load("Pages/ExploreView.qml");
        settle();
    }

    bool loaded() const { return page_ != nullptr; }
    QQuickItem* page() const { return page_; }
    QQuickItem* headerItem() const { return page_ ? page_->property("headerItem").value<QQuickItem*>() : nullptr; }
    QQuickItem* named(const QString& objectName) const { return findNamed(headerItem(), objectName); }

    void settle() const { test::settle(harness_); }

    // Scrolls the page so that the item is in view, as a user would before clicking it.
    QQuickItem* reveal(QQuickItem* item) const {
        if (item == nullptr) return nullptr;
        QQuickItem* content = page_->property("contentItem").value<QQuickItem*>();
        page_->setProperty("contentY", item->mapToItem(content, QPointF(0, 0)).y() - 100);
        settle();
        return item;
    }

    QString title() const { return heading("title"); }
    QString subtitle() const { return heading("subtitle"); }
    bool categoriesShown() const { return shown("categoriesSection"); }
    bool emptyShown() const { return shown("noResults") && shown("clearFilters"); }
    QString sortText() const {
        QQuickItem* box = named("sortPicker");
        return box ? box->property("displayText").toString() : QString();
    }

    // The chip of this title, or null when there is none.
    QQuickItem* chip(const QString& title) const {
        settle();
        return findItem(headerItem(), [&](QQuickItem* item) {
            return item->objectName().endsWith("Chip") && item->property("title").toString() == title &&
                   item->isVisible();
        });
    }

    // The ids of every card of the page, row by row, leading first.
    QStringList cardIds() const {
        QStringList ids;
        const int rows = page_->property("count").toInt();
        for (int row = 0; row < rows; ++row) {
            QMetaObject::invokeMethod(page_, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
            settle();
            QQuickItem* item = nullptr;
            QMetaObject::invokeMethod(page_, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, item), Q_ARG(int, row));
            QList<QQuickItem*> cards;
            std::function<void(QQuickItem*)> collect = [&](QQuickItem* at) {
                if (at->objectName() == "wallpaperCard") cards << at;
                for (QQuickItem* child : at->childItems()) collect(child);
            };
            if (item) collect(item);
            std::ranges::sort(cards, {}, [](QQuickItem* card) { return card->x(); });
            for (QQuickItem* card : cards) ids << card->property("wallpaperId").toString();
        }
        QMetaObject::invokeMethod(page_, "positionViewAtBeginning");
        settle();
        return ids;
    }

private:
    QString heading(const char* property) const {
        QQuickItem* item = named("resultsTitle");
        return item ? item->property(property).toString() : QString();
    }
    bool shown(const QString& objectName) const {
        QQuickItem* item = named(objectName);
        return item && item->isVisible();
    }

    ViewHarness& harness_;
    QQuickItem* page_ = nullptr;
};

}  // namespace vividra::test
