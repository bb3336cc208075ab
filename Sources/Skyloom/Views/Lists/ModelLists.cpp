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
      results_(new WallpaperListModel(model, this)),
      searchResults_(new WallpaperListModel(model, this)),
      hero_(new WallpaperListModel(model, this)),
      libraryItems_(new WallpaperListModel(model, this)),
      homeRails_(ValueListModel::make<HomeRailValue>(this)),
      categories_(ValueListModel::make<CategoryValue>(this)),
      playlists_(ValueListModel::make<PlaylistValue>(this)),
      displays_(ValueListModel::make<DisplayValue>(this)) {
    const auto follow = [this](auto signal, auto update) {
        connect(&model_, signal, this, update);
        update();
    };
    follow(&AppModel::resultsChanged, [this] { results_->setWallpapers(model_.results()); });
    follow(&AppModel::searchResultsChanged, [this] { searchResults_->setWallpapers(model_.searchResults()); });
    follow(&AppModel::catalogWallpapersChanged, [this] { hero_->setWallpapers(model_.heroWallpapers()); });
    follow(&AppModel::libraryItemsChanged, [this] { libraryItems_->setWallpapers(model_.libraryItems()); });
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
        WallpaperListModel*& items = railItems_[rail.id()];
        if (items == nullptr) items = new WallpaperListModel(model_, this);
        items->setWallpapers(rail.items);
        kept.emplace(rail.id(), items);
    }
    homeRails_->setRows(std::move(rows));
    // Rails that went keep their (now empty) lists: a delegate may still show one.
    for (auto& [id, items] : railItems_) {
        if (!kept.contains(id)) items->setWallpapers({});
    }
}

void ModelLists::followState() {
    std::vector<ValueListModel::Row> rows;
    for (const auto& playlist : model_.state().playlists)
        rows.push_back({playlist.id, QVariant::fromValue(PlaylistValue(playlist))});
    playlists_->setRows(std::move(rows));
}

WallpaperListModel* ModelLists::railItems(const QString& railID) {
    WallpaperListModel*& items = railItems_[railID.toStdString()];
    if (items == nullptr) items = new WallpaperListModel(model_, this);
    return items;
}

}  // namespace vividra
