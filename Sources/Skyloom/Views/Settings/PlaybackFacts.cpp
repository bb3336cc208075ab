// What the Playback, Lock Screen and Displays cards show of the model.
#include "Skyloom/Views/Settings/PlaybackFacts.hpp"

#include <QPointer>
#include <QQmlEngine>

#include "Skyloom/DesktopEngine/DesktopEngine.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Settings/PlaybackRules.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

// The commit holds the model through a QPointer, so a model destroyed while the picker is open
// turns the commit into a no-op instead of a dangling call.
WallpaperPickerRequest lockScreenCard::request(AppModel& model) {
    WallpaperPickerRequest request;
    request.id = uuid::random();
    request.title = std::string(pickerTitle);
    request.multiple = false;
    request.commit = [weakModel = QPointer<AppModel>(&model)](const std::set<std::string>& chosen) {
        // Clearing the picker may destroy this function: only locals are read after it.
        const QPointer<AppModel> model = weakModel;
        if (model == nullptr) return;
        // The picker is closed before the empty check, so a commit with nothing chosen still
        // dismisses it; with one choice allowed, only the first id is used.
        model->setPicker(std::nullopt);
        if (chosen.empty()) return;
        if (const auto wallpaper = model->wallpaper(*chosen.begin())) model->prepareLockScreen(*wallpaper);
    };
    return request;
}

// The request is installed before the window is brought forward, so the window finds it when it
// comes up.
void lockScreenCard::choose(AppModel& model) {
    model.setPicker(request(model));
    model.openMainWindow();
}

// The displays list exists from construction, so the CONSTANT `displays` property is never null,
// even before classBegin.
PlaybackFacts::PlaybackFacts(QObject* parent)
    : QObject(parent), displays_(ValueListModel::make<DisplayRowValue>(this)) {}

void PlaybackFacts::classBegin() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || model_ != nullptr) return;
    model_ = &ViewContext::of(engine).model();
    // Each of these five model signals recomputes every value; the refresh after them fills the
    // values before QML first reads them.
    for (const auto signal : {&AppModel::persistentStateChanged, &AppModel::displaysChanged,
                              &AppModel::nativeDesktopDisplaysChanged, &AppModel::deliveryManifestChanged,
                              &AppModel::allWallpapersChanged})
        connect(model_, signal, this, &PlaybackFacts::refresh);
    refresh();
}

// Indexes below 0 or beyond the five choices do nothing; e.g. index 3 stores 1.25.
void PlaybackFacts::chooseSpeed(int index) {
    if (model_ == nullptr || index < 0 || static_cast<std::size_t>(index) >= playbackCard::speedChoices.size()) return;
    model_->setSpeed(playbackCard::speedChoices[static_cast<std::size_t>(index)]);
}

void PlaybackFacts::chooseLockScreen() {
    if (model_ != nullptr) lockScreenCard::choose(*model_);
}

// Dereferences model_ unchecked: it is reached only from classBegin, after model_ is set, and from
// the connections made there.
void PlaybackFacts::refresh() {
    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    const AppSettings& settings = model_->state().settings;

    std::vector<ValueListModel::Row> rows;
    const auto find = [this](const std::string& id) { return model_->findWallpaper(id); };
    for (const platform::DisplayScreen& screen : model_->displays()) {
        std::string key = DesktopEngine::screenID(screen);
        // Frames are in the X root window's pixels: one pixel per unit.
        DisplayRowValue row(text(key), text(screen.name),
                            text(displaysCard::subtitle(model_->state().assignments, key, find)),
                            text(displaysCard::pixelSize(screen.frame.width(), screen.frame.height(), 1.0)));
        rows.push_back({std::move(key), QVariant::fromValue(row)});
    }
    displays_->setRows(std::move(rows));

    Values next;
    next.supported = model_->supportsNativeDesktop();
    // Unset counts as on: a supported path with no stored choice gives true.
    next.inUse = playbackCard::inUse(next.supported, settings.nativeDesktopEnabled);
    if (!next.supported) {
        if (const auto guidance = model_->nativeDesktopAvailability().guidance()) {
            next.hasGuidance = true;
            next.guidance = text(*guidance);
        }
    }
    next.displayCountText =
        text(playbackCard::displayCountText(model_->nativeDesktopDisplays().size(), model_->displays().size()));
    // Labels are rebuilt on every refresh; a stored speed of 2 matches no choice and leaves
    // speedIndex at -1.
    for (const float speed : playbackCard::speedChoices) next.speedLabels << playbackCard::speedLabel(speed);
    next.speedIndex = playbackCard::speedIndex(settings.speed);
    next.soundText = text(playbackCard::soundText(settings.volume, next.inUse));
    next.soundSymbol = text(playbackCard::soundSymbol(settings.volume));
    next.volumePosition = playbackCard::sliderPosition(settings.volume);
    // Only a difference in some value sends changed; the display rows were already updated above.
    if (next == values_) return;
    values_ = std::move(next);
    emit changed();
}

}  // namespace vividra
