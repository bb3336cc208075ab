// The home page's hero carousel.
#include "Skyloom/Views/Pages/HeroCarousel.hpp"

#include <QPointer>
#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Model/ModelValues.hpp"
#include "Skyloom/Views/Pages/HomeRules.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

// The default constructor leaves `model_` null, so every method returns early and no timer runs
// until `classBegin` or `follow` supplies a model.
HeroCarousel::HeroCarousel(QObject* parent) : QObject(parent) {}

HeroCarousel::HeroCarousel(AppModel& model, QObject* parent) : QObject(parent) {
    follow(model);
}

// Cancelling the scheduled work means a firing is not run for a carousel that no longer exists.
HeroCarousel::~HeroCarousel() {
    if (pending_) pending_->cancel();
}

// QML calls `classBegin` before it applies the element's bindings, so count, positions and hero
// already hold the model's values when the page first lays out.
void HeroCarousel::classBegin() {
    follow(ViewContext::of(qmlEngine(this)).model());
}

// `refresh` also updates the favorite, because a new hero can change it while the persistent state
// stays the same. `arm` then starts the first period.
void HeroCarousel::follow(AppModel& model) {
    model_ = &model;
    connect(model_, &AppModel::heroIndexChanged, this, &HeroCarousel::refresh);
    connect(model_, &AppModel::catalogWallpapersChanged, this, &HeroCarousel::refresh);
    connect(model_, &AppModel::persistentStateChanged, this, &HeroCarousel::refreshFavorite);
    refresh();
    arm();
}

// `hovered_` is read only when a firing happens. Setting it does not re-arm the timer, so a firing
// held back by hovering is dropped and the next one comes a full interval later.
void HeroCarousel::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    hovered_ = hovered;
    emit hoveredChanged();
}

void HeroCarousel::setInterval(int milliseconds) {
    // The interval is clamped to at least 1 ms, so 0 or -500 both become 1 ms. Re-arming makes the
    // new interval count from now.
    const std::chrono::milliseconds interval{std::max(milliseconds, 1)};
    if (interval == interval_) return;
    interval_ = interval;
    emit intervalChanged();
    arm();
}

QString HeroCarousel::heroId() const {
    return hero_ ? QString::fromStdString(hero_->id()) : QString();
}

QVariant HeroCarousel::heroValue() const {
    return qtOptionalValue<WallpaperValue>(hero_);
}

QVariantList HeroCarousel::heroEntries() const {
    if (!hero_) return {};
    return {QVariant::fromValue(WallpaperValue(*hero_))};
}

// For example, model index 7 with 5 featured gives shown 2 and ringed -1. Index -1 with 5 gives
// shown 4 and ringed -1.
void HeroCarousel::refresh() {
    if (model_ == nullptr) return;
    const int count = static_cast<int>(model_->heroWallpapers().size());
    const int index = model_->heroIndex();
    std::optional<Wallpaper> hero = model_->hero();
    const int shown = heroCarousel::shownIndex(index, count);
    const int ringed = heroCarousel::ringedIndex(index, count);
    if (count != count_ || shown != shownIndex_ || ringed != ringedIndex_ || hero != hero_) {
        // Only the id is compared. A hero that changes other fields but keeps its id emits
        // `heroChanged` alone, so the views made per hero are kept. A missing hero counts as an
        // empty id.
        const bool newID = (hero ? hero->id() : std::string()) != (hero_ ? hero_->id() : std::string());
        count_ = count;
        shownIndex_ = shown;
        ringedIndex_ = ringed;
        hero_ = std::move(hero);
        // The views made per hero go before the others follow the new one.
        if (newID) emit heroIdChanged();
        emit heroChanged();
    }
    refreshFavorite();
}

void HeroCarousel::refreshFavorite() {
    if (model_ == nullptr) return;
    const bool favorite = hero_ && model_->state().favorites.contains(hero_->id());
    if (favorite == favorite_) return;
    favorite_ = favorite;
    emit favoriteChanged();
}

void HeroCarousel::select(int position) {
    // The bound is `count_` from the last refresh, not the model's current list length.
    if (model_ == nullptr || position < 0 || position >= count_) return;
    model_->setHeroIndex(position);
}

void HeroCarousel::openHero() {
    if (model_ && hero_) model_->open(*hero_);
}

void HeroCarousel::toggleFavorite() {
    if (model_ && hero_) model_->toggleFavorite(*hero_);
}

// The facts are read at the moment of firing. `next` gives nothing at the first fact that holds
// the carousel back, and `fired` is emitted in both cases.
bool HeroCarousel::fire() {
    if (model_ == nullptr) return false;
    const heroCarousel::Facts facts{.browserVisible = model_->browserVisible(),
                                    .hovered = hovered_,
                                    .searchVisible = model_->searchVisible(),
                                    .detailOpen = model_->selection().has_value(),
                                    .rendersViews = model_->rendersViews(),
                                    .count = static_cast<int>(model_->heroWallpapers().size())};
    const std::optional<int> next = heroCarousel::next(facts, model_->heroIndex());
    if (next) model_->setHeroIndex(*next);
    emit fired(next.has_value());
    return next.has_value();
}

// Any earlier work is cancelled before scheduling, so at most one firing is pending. Without a
// model, no timer runs.
void HeroCarousel::arm() {
    if (pending_) pending_->cancel();
    pending_.reset();
    if (model_ == nullptr) return;
    // The work runs on the main thread, where the carousel lives; a carousel that went
    // cancelled it first.
    QPointer<HeroCarousel> self(this);
    // Capturing a QPointer lets work that outlives the carousel see null and return. Re-arming
    // before `fire` keeps the period running even when the firing is held back.
    pending_ = model_->scheduler().schedule(interval_, [self] {
        if (!self) return;
        self->arm();
        self->fire();
    });
}

}  // namespace vividra
