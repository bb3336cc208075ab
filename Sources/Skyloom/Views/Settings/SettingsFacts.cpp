// What the settings window shows of the model.
#include "Skyloom/Views/Settings/SettingsFacts.hpp"

#include <QImageReader>
#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Settings/SettingsMaintenance.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Policies/DownloadRetention.hpp"
#include "WallpaperCore/Support/ByteCount.hpp"

namespace vividra {

// The home-rails list exists from construction, before classBegin follows the model.
SettingsFacts::SettingsFacts(QObject* parent)
    : QObject(parent), homeRails_(ValueListModel::make<HomePageRowValue>(this)) {}

// The icon counts only when QImageReader decodes the whole image; a file that is missing or
// unreadable gives no path, and iconSource_ stays empty.
std::optional<std::filesystem::path> SettingsFacts::loadableIcon(const std::filesystem::path& resourceRoot) {
    const std::filesystem::path file = resourceRoot / settingsView::iconFileName;
    QImageReader reader(QString::fromStdString(file.string()));
    if (reader.read().isNull()) return std::nullopt;
    return file;
}

// Runs once; the version and icon are read here only, and each of the nine signals below
// recomputes all other values.
void SettingsFacts::classBegin() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || model_ != nullptr) return;
    model_ = &ViewContext::of(engine).model();
    // Constant for the model's life: read once.
    versionText_ = QString::fromStdString(settingsView::versionText(model_->bundle()));
    if (const auto icon = loadableIcon(model_->resourceRoot()))
        iconSource_ = QUrl::fromLocalFile(QString::fromStdString(icon->string()));
    for (const auto signal :
         {&AppModel::persistentStateChanged, &AppModel::curatedSectionsChanged, &AppModel::availableUpdateChanged,
          &AppModel::storageOriginalBytesChanged, &AppModel::storageCacheBytesChanged,
          &AppModel::reclaimableDownloadsChanged, &AppModel::reclaimableBytesChanged, &AppModel::downloadedChanged,
          &AppModel::catalogWallpapersChanged})
        connect(model_, signal, this, &SettingsFacts::refresh);
    refresh();
}

// Changes one field on a copy of the whole state and hands it back; the same value, or no model,
// stores nothing.
void SettingsFacts::setShowMenuBar(bool value) {
    if (model_ == nullptr || model_->state().settings.showMenuBar == value) return;
    PersistentState next = model_->state();
    next.settings.showMenuBar = value;
    model_->setState(std::move(next));
}

// Goes through the model's own setter rather than the state, and only when the value changes.
void SettingsFacts::setOriginalQuality(bool value) {
    if (model_ == nullptr || model_->originalQuality() == value) return;
    model_->setOriginalQuality(value);
}

QString SettingsFacts::reclaimMessage() const {
    return QString::fromUtf8(reclaimDialog::message.data(), static_cast<qsizetype>(reclaimDialog::message.size()));
}

// The index refers to limits_ as the last refresh built it, the same list the labels came from;
// out-of-range indexes do nothing.
void SettingsFacts::chooseLimit(int index) {
    if (model_ == nullptr || index < 0 || static_cast<std::size_t>(index) >= limits_.size()) return;
    model_->setDownloadLimitBytes(limits_[static_cast<std::size_t>(index)]);
}

void SettingsFacts::refreshDownloads() {
    if (model_ != nullptr) settingsMaintenance::scanThenEnforce(model_);
}

// An empty URL without a model or when openableLibrary gives no folder.
QUrl SettingsFacts::libraryFolder() const {
    if (model_ == nullptr) return {};
    const auto folder = downloadsCard::openableLibrary(model_->state().settings.libraryPath);
    return folder ? QUrl::fromLocalFile(QString::fromStdString(folder->string())) : QUrl();
}

// Dereferences model_ unchecked: it runs only from classBegin and its connections, after model_ is
// set.
void SettingsFacts::refresh() {
    std::vector<ValueListModel::Row> rows;
    for (homePageCard::Row& row : homePageCard::rows(model_->customizableRails(), model_->state().hiddenHomeRails)) {
        // The id is copied out before the row is moved into the value, so the key is never read
        // from a moved-from row.
        std::string key = row.railId;
        rows.push_back({std::move(key), QVariant::fromValue(HomePageRowValue(std::move(row)))});
    }
    homeRails_->setRows(std::move(rows));

    const auto text = [](const std::string& value) { return QString::fromStdString(value); };
    const AppSettings& settings = model_->state().settings;
    Values next;
    // Only an available release fills the update fields; otherwise they stay as a fresh Values has
    // them.
    if (const auto& release = model_->availableUpdate()) {
        next.hasUpdate = true;
        next.updateTitle = text(generalCard::updateTitle(*release));
        next.updateSubtitle = text(generalCard::updateSubtitle(*release));
        next.updateURL = QUrl(text(release->url.string()));
    }
    next.showMenuBar = settings.showMenuBar;

    next.originalsText = text(byteCount::fileStyle(model_->storageOriginalBytes()));
    next.limitDetail = text(model_->downloadLimitDetail());
    // limits_ is kept for chooseLimit; limitIndex is set only where a choice equals the stored
    // limit, and with equal choices the last one wins.
    limits_ = DownloadRetention::limitChoicesIncluding(settings.downloadLimitBytes);
    for (std::size_t index = 0; index < limits_.size(); ++index) {
        next.limitLabels << text(downloadsCard::limitLabel(limits_[index]));
        if (limits_[index] == settings.downloadLimitBytes) next.limitIndex = static_cast<int>(index);
    }
    next.cacheText = text(downloadsCard::cacheText(model_->storageCacheBytes()));
    next.originalQuality = settings.originalQuality;
    // One count feeds the reclaim text, the button's state and the dialog's title, so all three
    // agree.
    const std::size_t reclaimable = model_->reclaimableDownloads().size();
    next.reclaimText = text(downloadsCard::reclaimText(reclaimable, model_->reclaimableBytes()));
    next.canReclaim = reclaimable > 0;
    next.offlineText = downloadsCard::offlineText(static_cast<std::int64_t>(model_->downloaded().size()),
                                                  static_cast<std::int64_t>(model_->catalog().size()));
    next.libraryText = text(downloadsCard::libraryText(settings.libraryPath));
    next.hasLibrary = settings.libraryPath.has_value();
    next.reclaimTitle = text(reclaimDialog::title(reclaimable));
    next.reclaimConfirmation = text(reclaimDialog::confirmation(model_->reclaimableBytes()));
    // Only a difference in some value sends changed; the home rows were already replaced above.
    if (next == values_) return;
    values_ = std::move(next);
    emit changed();
}

}  // namespace vividra
