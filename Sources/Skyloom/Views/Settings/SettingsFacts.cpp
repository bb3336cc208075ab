// What the settings window shows of the model.
#include "Skyloom/Views/Settings/SettingsFacts.hpp"

#include <QImageReader>
#include <QQmlEngine>

#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"

namespace vividra {

SettingsFacts::SettingsFacts(QObject* parent)
    : QObject(parent), homeRails_(ValueListModel::make<HomePageRowValue>(this)) {}

std::optional<std::filesystem::path> SettingsFacts::loadableIcon(const std::filesystem::path& resourceRoot) {
    const std::filesystem::path file = resourceRoot / settingsView::iconFileName;
    QImageReader reader(QString::fromStdString(file.string()));
    if (reader.read().isNull()) return std::nullopt;
    return file;
}

void SettingsFacts::classBegin() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || model_ != nullptr) return;
    model_ = &ViewContext::of(engine).model();
    // Constant for the model's life: read once.
    versionText_ = QString::fromStdString(settingsView::versionText(model_->bundle()));
    if (const auto icon = loadableIcon(model_->resourceRoot()))
        iconSource_ = QUrl::fromLocalFile(QString::fromStdString(icon->string()));
    for (const auto signal :
         {&AppModel::persistentStateChanged, &AppModel::curatedSectionsChanged, &AppModel::availableUpdateChanged})
        connect(model_, signal, this, &SettingsFacts::refresh);
    refresh();
}

void SettingsFacts::setShowMenuBar(bool value) {
    if (model_ == nullptr || model_->state().settings.showMenuBar == value) return;
    PersistentState next = model_->state();
    next.settings.showMenuBar = value;
    model_->setState(std::move(next));
}

void SettingsFacts::refresh() {
    std::vector<ValueListModel::Row> rows;
    for (homePageCard::Row& row : homePageCard::rows(model_->customizableRails(), model_->state().hiddenHomeRails)) {
        std::string key = row.railId;
        rows.push_back({std::move(key), QVariant::fromValue(HomePageRowValue(std::move(row)))});
    }
    homeRails_->setRows(std::move(rows));

    const auto& release = model_->availableUpdate();
    const auto values = std::tuple(
        release.has_value(), release ? QString::fromStdString(generalCard::updateTitle(*release)) : QString(),
        release ? QString::fromStdString(generalCard::updateSubtitle(*release)) : QString(),
        release ? QUrl(QString::fromStdString(release->url.string())) : QUrl(), model_->state().settings.showMenuBar);
    auto held = std::tie(hasUpdate_, updateTitle_, updateSubtitle_, updateURL_, showMenuBar_);
    if (held == values) return;
    held = values;
    emit changed();
}

}  // namespace vividra
