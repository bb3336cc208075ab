// The model's records as QML values, and back.
#include "Skyloom/Model/ModelValues.hpp"

#include "WallpaperCore/Support/RawValue.hpp"

namespace vividra {

// Keeps the vector's order, duplicates included.
QStringList qtTexts(const std::vector<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& text : texts) list.append(qtText(text));
    return list;
}

// The list comes out in the set's sorted order.
QStringList qtTexts(const std::set<std::string>& texts) {
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& text : texts) list.append(qtText(text));
    return list;
}

std::vector<std::string> stdTextList(const QStringList& texts) {
    std::vector<std::string> list;
    list.reserve(static_cast<std::size_t>(texts.size()));
    for (const auto& text : texts) list.push_back(stdText(text));
    return list;
}

// Duplicates collapse and order is lost: ["b", "a", "b"] gives {"a", "b"}.
std::set<std::string> stdTextSet(const QStringList& texts) {
    std::set<std::string> set;
    for (const auto& text : texts) set.insert(stdText(text));
    return set;
}

QVariant qtOptional(const std::optional<std::string>& text) {
    return text ? QVariant(qtText(*text)) : QVariant();
}

// An invalid or null variant is none; anything else goes through toString, so a number 5 becomes
// the text "5".
std::optional<std::string> stdOptional(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return std::nullopt;
    return stdText(value.toString());
}

QVariant CatalogQueryValue::category() const {
    // The id is narrowed to int for QML; no filter reads as an invalid QVariant, which QML sees as
    // undefined.
    return record_.category ? QVariant(static_cast<int>(*record_.category)) : QVariant();
}

// Undefined, null or a value that does not convert to an integer (e.g. "abc" or "") clears the
// filter to every category; "12" or 12 selects category 12.
void CatalogQueryValue::setCategory(const QVariant& value) {
    bool ok = false;
    const qlonglong id = value.toLongLong(&ok);
    if (!value.isValid() || value.isNull() || !ok) {
        record_.category.reset();
    } else {
        record_.category = id;
    }
}

QString CatalogQueryValue::resolution() const {
    return QString::fromUtf8(record_.resolution.rawValue());
}

void CatalogQueryValue::setResolution(const QString& value) {
    if (const auto resolution = ResolutionFilter::fromRawValue(stdText(value))) record_.resolution = *resolution;
}

QString CatalogQueryValue::sort() const {
    return QString::fromUtf8(record_.sort.rawValue());
}

void CatalogQueryValue::setSort(const QString& value) {
    if (const auto sort = WallpaperSort::fromRawValue(stdText(value))) record_.sort = *sort;
}

QVariantList StateValue::playlists() const {
    return qtValues<PlaylistValue>(record_.playlists);
}

QVariantMap StateValue::assignments() const {
    QVariantMap map;
    // Each display key maps to the id paired with it in the record; QVariantMap orders the entries
    // by key.
    for (const auto& [display, id] : record_.assignments) map.insert(qtText(display), qtText(id));
    return map;
}

QString StateValue::automation() const {
    return QString::fromUtf8(rawValue(record_.automation));
}

QString ReleaseValue::url() const {
    // No release reads as an empty text.
    return record_ ? qtText(record_->url.string()) : QString();
}

}  // namespace vividra
