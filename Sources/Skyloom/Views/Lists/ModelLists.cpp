// The model's lists as list models.
#include "Skyloom/Views/Lists/ModelLists.hpp"

#include "Skyloom/Views/Library/LibraryRules.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

// Precomputes every property from the rail's content. `hasHeadingAction` is true when the rail
// links to a library section, or when it is the fresh or the popular rail.
HomeRailValue::HomeRailValue(const HomeRailContent& content)
    : railId_(qtText(content.id())),
      title_(qtText(content.title)),
      subtitle_(qtText(content.subtitle)),
      librarySection_(content.librarySection ? QString::fromUtf8(rawValue(*content.librarySection)) : QString()),
      isCategories_(content.rail == HomeRail::categories()),
      isPopular_(content.rail == HomeRail::popular()),
      hasHeadingAction_(content.librarySection || content.rail == HomeRail::fresh() ||
                        content.rail == HomeRail::popular()) {}

// Derives the card's text from the playlist and its playing flag from the model's state, so a
// change to either gives a row that compares unequal and is announced.
PlaylistRowValue::PlaylistRowValue(const AppModel& model, const WallpaperPlaylist& playlist)
    : id_(qtText(playlist.id)),
      name_(qtText(playlist.name)),
      summary_(playlistCard::summary(playlist.wallpaperIDs.size(), playlist.interval)),
      deleteTitle_(playlistCard::deleteTitle(name_)),
      wallpaperIDs_(qtTexts(playlist.wallpaperIDs)),
      interval_(playlist.interval),
      shuffle_(playlist.shuffle),
      playing_(playlistCard::playing(model.state(), playlist.id)) {
    // Only the first id is looked at: a first id the model does not know is the placeholder.
    if (playlist.wallpaperIDs.empty()) return;
    // `posterURL_` is set only when the model finds the first wallpaper. Otherwise it stays empty.
    if (const Wallpaper* first = model.findWallpaper(playlist.wallpaperIDs.front())) posterURL_ = model.posterURL(*first);
}

// Every list model is created as a child of this object. `hero_` reads `heroItems_`, a copy held
// here, while the others read the model's own lists through references.
ModelLists::ModelLists(AppModel& model, QObject* parent)
    : QObject(parent),
      model_(model),
      results_(new WallpaperListModel(model, [&model]() -> const auto& { return model.results(); }, this)),
      searchResults_(new WallpaperListModel(model, [&model]() -> const auto& { return model.searchResults(); }, this)),
      hero_(new WallpaperListModel(model, [this]() -> const auto& { return heroItems_; }, this)),
      libraryItems_(new WallpaperListModel(model, [&model]() -> const auto& { return model.libraryItems(); }, this)),
      homeRails_(ValueListModel::make<HomeRailValue>(this)),
      categories_(ValueListModel::make<CategoryValue>(this)),
      playlists_(ValueListModel::make<PlaylistRowValue>(this)),
      displays_(ValueListModel::make<DisplayValue>(this)) {
    // Each list is connected to its model signal and filled once at once, so it holds the current
    // data before any signal arrives.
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
    // A card's poster follows the wallpapers the model knows and where their posters are;
    // of the state, a card reads its playlist and whether that one is playing.
    for (const auto signal : {&AppModel::allWallpapersChanged, &AppModel::deliveryManifestChanged})
        connect(&model_, signal, this, &ModelLists::followPlaylists);
    // Only state changes that touch playlists, automation or the active playlist rebuild the
    // playlist rows. Other persistent changes are ignored.
    connect(&model_, &AppModel::persistentStateChanged, this, [this] {
        if (model_.stateChanges().touches({StateField::playlists, StateField::automation, StateField::activePlaylist}))
            followPlaylists();
    });
    followPlaylists();
    follow(&AppModel::displaysChanged, [this] {
        std::vector<ValueListModel::Row> rows;
        for (const auto& screen : model_.displays())
            rows.push_back({platform::displayKey(screen), QVariant::fromValue(DisplayValue(screen))});
        displays_->setRows(std::move(rows));
    });
}

ModelLists::~ModelLists() = default;

// The factory for the QML singleton. It hands out the view context's instance instead of creating
// a new one.
ModelLists* ModelLists::create(QQmlEngine* engine, QJSEngine*) {
    return &ViewContext::of(engine).lists();
}

// For each current rail, the rail's contents are stored before its list model refreshes. `kept`
// collects the ids still present, and every other rail's list is emptied.
void ModelLists::followRails() {
    std::vector<ValueListModel::Row> rows;
    std::map<std::string, WallpaperListModel*> kept;
    for (const auto& rail : model_.homeRails()) {
        rows.push_back({rail.id(), QVariant::fromValue(HomeRailValue(rail))});
        // This store must come first, because `railModel` and `refresh` read the contents from
        // `railContents_[id]`.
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

// The rows are keyed by playlist id, so `setRows` can diff them against the previous rows.
void ModelLists::followPlaylists() {
    std::vector<ValueListModel::Row> rows;
    for (const auto& playlist : model_.state().playlists)
        rows.push_back({playlist.id, QVariant::fromValue(PlaylistRowValue(model_, playlist))});
    playlists_->setRows(std::move(rows));
}

// An unknown id creates and keeps an empty list, and later rails with that id fill the same
// object.
WallpaperListModel* ModelLists::railItems(const QString& railID) {
    return railModel(railID.toStdString());
}

// `operator[]` inserts a null entry on first use. That null entry is how a missing model is
// detected.
WallpaperListModel* ModelLists::railModel(const std::string& id) {
    WallpaperListModel*& items = railItems_[id];
    if (items == nullptr) {
        // std::map keeps its elements in place: the reference stays valid.
        const std::vector<Wallpaper>& contents = railContents_[id];
        // The getter captures a reference to the map element. The element is never erased, so the
        // reference lasts as long as this object.
        items = new WallpaperListModel(model_, [&contents]() -> const auto& { return contents; }, this);
        items->refresh();
    }
    return items;
}

}  // namespace vividra
