// The model's lists as list models.
#include "Skyloom/Views/Lists/ModelLists.hpp"

#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

HomeRailValue::HomeRailValue(const HomeRailContent& content)
    : railId_(qtText(content.id())),
      title_(qtText(content.title)),
      subtitle_(qtText(content.subtitle)),
      librarySection_(content.librarySection ? QString::fromUtf8(rawValue(*content.librarySection)) : QString()),
      isCategories_(content.rail == HomeRail::categories()),
      isPopular_(content.rail == HomeRail::popular()),
      hasHeadingAction_(content.librarySection || content.rail == HomeRail::fresh() ||
                        content.rail == HomeRail::popular()) {}

ModelLists::ModelLists(AppModel& model, QObject* parent)
    : QObject(parent),
      model_(model),
      results_(new WallpaperListModel(model, [&model]() -> const auto& { return model.results(); }, this)),
      searchResults_(new WallpaperListModel(model, [&model]() -> const auto& { return model.searchResults(); }, this)),
      hero_(new WallpaperListModel(model, [this]() -> const auto& { return heroItems_; }, this)),
      libraryItems_(new WallpaperListModel(model, [&model]() -> const auto& { return model.libraryItems(); }, this)),
      homeRails_(ValueListModel::make<HomeRailValue>(this)),
      categories_(ValueListModel::make<CategoryValue>(this)),
      playlists_(ValueListModel::make<PlaylistValue>(this)),
      displays_(ValueListModel::make<DisplayValue>(this)) {
    const auto follow = [this](auto signal, auto update) {
        connect(&model_, signal, this, update);
        update();
    };
    follow(&AppModel::resultsChanged, [this] { results_->refresh(); });
    follow(&AppModel::searchResultsChanged, [this] { searchResults_->refresh(); });
    follow(&AppModel::catalogWallpapersChanged, [this] {
        heroItems_ = model_.heroWallpapers();
        hero_->refresh();
    });
    follow(&AppModel::libraryItemsChanged, [this] { libraryItems_->refresh(); });
    follow(&AppModel::homeRailsChanged, [this] { followRails(); });
    follow(&AppModel::categoriesChanged, [this] {
        std::vector<ValueListModel::Row> rows;
        for (const auto& category : model_.categories())
            rows.push_back({std::to_string(category.id), QVariant::fromValue(CategoryValue(category))});
        categories_->setRows(std::move(rows));
    });
    follow(&AppModel::persistentStateChanged, [this] { followState(); });
    follow(&AppModel::displaysChanged, [this] {
        std::vector<ValueListModel::Row> rows;
        for (const auto& screen : model_.displays())
            rows.push_back({platform::displayKey(screen), QVariant::fromValue(DisplayValue(screen))});
        displays_->setRows(std::move(rows));
    });
}

ModelLists::~ModelLists() = default;

ModelLists* ModelLists::create(QQmlEngine* engine, QJSEngine*) {
    return &ViewContext::of(engine).lists();
}

void ModelLists::followRails() {
    std::vector<ValueListModel::Row> rows;
    std::map<std::string, WallpaperListModel*> kept;
    for (const auto& rail : model_.homeRails()) {
        rows.push_back({rail.id(), QVariant::fromValue(HomeRailValue(rail))});
        railContents_[rail.id()] = rail.items;
        WallpaperListModel* items = railModel(rail.id());
        items->refresh();
        kept.emplace(rail.id(), items);
    }
    homeRails_->setRows(std::move(rows));
    // Rails that went keep their (now empty) lists: a delegate may still show one.
    for (auto& [id, items] : railItems_) {
        if (kept.contains(id)) continue;
        railContents_[id].clear();
        items->refresh();
    }
}

void ModelLists::followState() {
    std::vector<ValueListModel::Row> rows;
    for (const auto& playlist : model_.state().playlists)
        rows.push_back({playlist.id, QVariant::fromValue(PlaylistValue(playlist))});
    playlists_->setRows(std::move(rows));
}

WallpaperListModel* ModelLists::railItems(const QString& railID) {
    return railModel(railID.toStdString());
}

WallpaperListModel* ModelLists::railModel(const std::string& id) {
    WallpaperListModel*& items = railItems_[id];
    if (items == nullptr) {
        // std::map keeps its elements in place: the reference stays valid.
        const std::vector<Wallpaper>& contents = railContents_[id];
        items = new WallpaperListModel(model_, [&contents]() -> const auto& { return contents; }, this);
        items->refresh();
    }
    return items;
}

}  // namespace vividra
