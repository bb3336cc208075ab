/*
 * Turns each model record into a Q_GADGET value that QML can store, compare and hand back, and
 * converts the record's fields to Qt types each time a property is read. C++ builds a value with
 * the explicit constructor and takes the record back with record(), so a value goes to QML and
 * returns without loss. Only CatalogQueryValue has writable properties. The free functions convert
 * texts, text lists and optional texts in both directions, and the templates at the end do the
 * same for vectors and optionals of records, recognising entries by the values' registered meta
 * types.
 */
#pragma once
// The model's records as QML reads them: each a Q_GADGET value that holds the whole
// record (so that a value read and written back is the same record) and shows its fields
// as Qt types. A wallpaper is named by `id` in QML: an import's 64-bit key exceeds a
// QML number.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <string>
#include <vector>

#include "Platform/System/AppBundle.hpp"
#include "Skyloom/Model/ModelTypes.hpp"
#include "Skyloom/Platform/Screens.hpp"
#include "WallpaperCore/Catalog/AppUpdate.hpp"
#include "WallpaperCore/Records/PersistentState.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"
#include "WallpaperCore/Records/WallpaperPlaylist.hpp"
#include "WallpaperCore/Search/CatalogQuery.hpp"

namespace vividra {

// Qt 6 reads and writes std::string as UTF-8, so every text crosses between C++ and QML in that
// encoding.
inline QString qtText(const std::string& text) {
    return QString::fromStdString(text);
}
inline std::string stdText(const QString& text) {
    return text.toStdString();
}
// List forms of the two conversions; the set overload yields sorted order.
QStringList qtTexts(const std::vector<std::string>& texts);
QStringList qtTexts(const std::set<std::string>& texts);
std::vector<std::string> stdTextList(const QStringList& texts);
std::set<std::string> stdTextSet(const QStringList& texts);
// An optional text as QML sees it: the text, or undefined for none.
QVariant qtOptional(const std::optional<std::string>& text);
// The reverse of qtOptional: undefined or null becomes none.
std::optional<std::string> stdOptional(const QVariant& value);

// A default-constructed value has `valid` false, so an empty value can be told from a real
// wallpaper; a value built from a record is always valid.
class WallpaperValue {
    Q_GADGET
    QML_VALUE_TYPE(wallpaper)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString creator READ creator CONSTANT)
    Q_PROPERTY(QString category READ category CONSTANT)
    Q_PROPERTY(int categoryId READ categoryId CONSTANT)
    Q_PROPERTY(double durationSeconds READ durationSeconds CONSTANT)
    Q_PROPERTY(QString durationText READ durationText CONSTANT)
    Q_PROPERTY(QString resolution READ resolution CONSTANT)
    Q_PROPERTY(QString sizeText READ sizeText CONSTANT)
    Q_PROPERTY(double downloads READ downloads CONSTANT)
    Q_PROPERTY(double likes READ likes CONSTANT)
    Q_PROPERTY(bool isVideo READ isVideo CONSTANT)
    Q_PROPERTY(bool isImported READ isImported CONSTANT)
    Q_PROPERTY(bool valid READ valid CONSTANT)

public:
    WallpaperValue() = default;
    // Only this constructor sets valid_, so validity means the value was built from a wallpaper.
    explicit WallpaperValue(Wallpaper wallpaper) : record_(std::move(wallpaper)), valid_(true) {}

    const Wallpaper& record() const { return record_; }
    QString id() const { return qtText(record_.id()); }
    // The key goes out as decimal text; a QML number holds integers exactly only up to 2^53.
    QString key() const { return QString::number(record_.key); }
    QString title() const { return qtText(record_.title); }
    QString creator() const { return qtText(record_.creator); }
    QString category() const { return qtText(record_.category()); }
    // categoryId is narrowed to int for QML.
    int categoryId() const { return static_cast<int>(record_.categoryId); }
    double durationSeconds() const { return record_.durationSeconds; }
    QString durationText() const { return qtText(record_.durationText()); }
    QString resolution() const { return qtText(record_.resolution()); }
    QString sizeText() const { return qtText(record_.sizeText()); }
    // Counts reach QML as doubles, exact only up to 2^53.
    double downloads() const { return static_cast<double>(record_.downloads); }
    double likes() const { return static_cast<double>(record_.likes); }
    bool isVideo() const { return record_.isVideo(); }
    bool isImported() const { return record_.isImported(); }
    bool valid() const { return valid_; }

    // Equality compares the whole record and the validity flag, so two empty values are equal.
    bool operator==(const WallpaperValue&) const = default;

private:
    Wallpaper record_;
    bool valid_ = false;
};

class CategoryValue {
    Q_GADGET
    QML_VALUE_TYPE(category)
    Q_PROPERTY(int id READ id CONSTANT)
    Q_PROPERTY(QString categoryName READ categoryName CONSTANT)
    Q_PROPERTY(QString wallpaperKey READ wallpaperKey CONSTANT)
    Q_PROPERTY(QString symbol READ symbol CONSTANT)

public:
    CategoryValue() = default;
    explicit CategoryValue(WallpaperCategory category) : record_(std::move(category)) {}
    const WallpaperCategory& record() const { return record_; }
    int id() const { return static_cast<int>(record_.id); }
    QString categoryName() const { return qtText(record_.categoryName); }
    // The wallpaper key is decimal text, like WallpaperValue's key.
    QString wallpaperKey() const { return QString::number(record_.wallpaperKey); }
    QString symbol() const { return qtText(record_.symbol()); }
    bool operator==(const CategoryValue&) const = default;

private:
    WallpaperCategory record_;
};

// The Explore page's filter. QML writes one field in place (`AppModel.query.sort =
// "Title"`): the engine writes the whole value back through the model's setter once.
// Texts that name no case leave the field as it was.
class CatalogQueryValue {
    Q_GADGET
    QML_VALUE_TYPE(catalogQuery)
    Q_PROPERTY(QString text READ text WRITE setText)
    // The category id, or undefined for every category.
    Q_PROPERTY(QVariant category READ category WRITE setCategory)
    Q_PROPERTY(QString resolution READ resolution WRITE setResolution)
    Q_PROPERTY(bool monochrome READ monochrome WRITE setMonochrome)
    Q_PROPERTY(bool lockscreen READ lockscreen WRITE setLockscreen)
    Q_PROPERTY(QString sort READ sort WRITE setSort)

public:
    CatalogQueryValue() = default;
    explicit CatalogQueryValue(CatalogQuery query) : record_(std::move(query)) {}
    const CatalogQuery& record() const { return record_; }

    QString text() const { return qtText(record_.text); }
    // The text is stored as typed, without trimming.
    void setText(const QString& value) { record_.text = stdText(value); }
    QVariant category() const;
    void setCategory(const QVariant& value);
    QString resolution() const;
    void setResolution(const QString& value);
    bool monochrome() const { return record_.monochrome; }
    void setMonochrome(bool value) { record_.monochrome = value; }
    bool lockscreen() const { return record_.lockscreen; }
    void setLockscreen(bool value) { record_.lockscreen = value; }
    QString sort() const;
    void setSort(const QString& value);

    // Two filters are equal only when every field of their queries is.
    bool operator==(const CatalogQueryValue&) const = default;

private:
    CatalogQuery record_;
};

class UserMessageValue {
    Q_GADGET
    QML_VALUE_TYPE(userMessage)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString detail READ detail CONSTANT)

public:
    UserMessageValue() = default;
    // Each getter converts one field of the message on read; the id lets a view tell one alert
    // from the next.
    explicit UserMessageValue(UserMessage message) : record_(std::move(message)) {}
    const UserMessage& record() const { return record_; }
    QString id() const { return qtText(record_.id); }
    QString title() const { return qtText(record_.title); }
    QString detail() const { return qtText(record_.detail); }
    bool operator==(const UserMessageValue&) const = default;

private:
    UserMessage record_;
};

class PlaylistValue {
    Q_GADGET
    QML_VALUE_TYPE(playlist)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(QStringList wallpaperIDs READ wallpaperIDs CONSTANT)
    Q_PROPERTY(double interval READ interval CONSTANT)
    Q_PROPERTY(bool shuffle READ shuffle CONSTANT)

public:
    // Holds no playlist only when default-constructed; the getters then return empty text, an
    // empty list, 0 and false, and record() must only be called on a value built from a playlist.
    PlaylistValue() = default;  // only as an empty QVariant's value
    explicit PlaylistValue(WallpaperPlaylist playlist) : record_(std::move(playlist)) {}
    const WallpaperPlaylist& record() const { return *record_; }
    QString id() const { return record_ ? qtText(record_->id) : QString(); }
    QString name() const { return record_ ? qtText(record_->name) : QString(); }
    QStringList wallpaperIDs() const { return record_ ? qtTexts(record_->wallpaperIDs) : QStringList(); }
    double interval() const { return record_ ? record_->interval : 0.0; }
    bool shuffle() const { return record_ && record_->shuffle; }
    bool operator==(const PlaylistValue&) const = default;

private:
    std::optional<WallpaperPlaylist> record_;
};

// A request to choose wallpapers; its commit stays in C++ (`AppModel.commitPicker`).
class PickerValue {
    Q_GADGET
    QML_VALUE_TYPE(pickerRequest)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList selected READ selected CONSTANT)
    Q_PROPERTY(bool multiple READ multiple CONSTANT)

public:
    PickerValue() = default;
    explicit PickerValue(WallpaperPickerRequest request) : record_(std::move(request)) {}
    // The full request, commit included, comes back through record().
    const WallpaperPickerRequest& record() const { return record_; }
    QString id() const { return qtText(record_.id); }
    QString title() const { return qtText(record_.title); }
    // Chosen ids come out sorted, from the set.
    QStringList selected() const { return qtTexts(record_.selected); }
    bool multiple() const { return record_.multiple; }
    // Requests are compared by id: the commit cannot be compared.
    bool operator==(const PickerValue& other) const { return record_.id == other.record_.id; }

private:
    WallpaperPickerRequest record_;
};

class DisplayValue {
    Q_GADGET
    QML_VALUE_TYPE(display)
    Q_PROPERTY(QString key READ key CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(int number READ number CONSTANT)

public:
    DisplayValue() = default;
    explicit DisplayValue(platform::DisplayScreen screen) : record_(std::move(screen)) {}
    const platform::DisplayScreen& record() const { return record_; }
    // The key is worked out by platform::displayKey from the screen each time it is read.
    QString key() const { return qtText(platform::displayKey(record_)); }
    QString name() const { return qtText(record_.name); }
    int number() const { return static_cast<int>(record_.number); }
    bool operator==(const DisplayValue&) const = default;

private:
    platform::DisplayScreen record_;
};

// The user's state as views read it (settings are bound through the model's own
// setting properties).
class StateValue {
    Q_GADGET
    QML_VALUE_TYPE(persistentState)
    Q_PROPERTY(QStringList favorites READ favorites CONSTANT)
    Q_PROPERTY(QVariantList playlists READ playlists CONSTANT)
    Q_PROPERTY(QVariantMap assignments READ assignments CONSTANT)
    Q_PROPERTY(QString automation READ automation CONSTANT)
    Q_PROPERTY(bool hasSeenWelcome READ hasSeenWelcome CONSTANT)

public:
    StateValue() = default;
    // Holds the whole state, settings included, though only the listed fields are exposed; each
    // getter converts on read, so reading a property again rebuilds its Qt value.
    explicit StateValue(PersistentState state) : record_(std::move(state)) {}
    const PersistentState& record() const { return record_; }
    QStringList favorites() const { return qtTexts(record_.favorites); }
    // Each playlist becomes a PlaylistValue, in the record's order.
    QVariantList playlists() const;
    // Keys are the display texts, values the ids paired with them.
    QVariantMap assignments() const;
    // The automation mode by its raw text.
    QString automation() const;
    bool hasSeenWelcome() const { return record_.hasSeenWelcome; }
    bool operator==(const StateValue&) const = default;

private:
    PersistentState record_;
};

class ReleaseValue {
    Q_GADGET
    QML_VALUE_TYPE(release)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString url READ url CONSTANT)
    Q_PROPERTY(QString notes READ notes CONSTANT)

public:
    ReleaseValue() = default;  // only as an empty QVariant's value
    explicit ReleaseValue(AppUpdateFeed::Release release) : record_(std::move(release)) {}
    // Like PlaylistValue, empty only when default-constructed, and then version, url and notes are
    // all empty text; record() needs a value built from a release.
    const AppUpdateFeed::Release& record() const { return *record_; }
    QString version() const { return record_ ? qtText(record_->version) : QString(); }
    QString url() const;
    // Absent notes read as empty text, the same as no release.
    QString notes() const { return record_ ? qtText(record_->notes.value_or("")) : QString(); }
    bool operator==(const ReleaseValue&) const = default;

private:
    std::optional<AppUpdateFeed::Release> record_;
};

// Lists and optionals of records as QML sees them, and back: a list is a QVariantList
// of values, none is undefined. Entries of another type are skipped when read back.
template <typename Value, typename Record>
QVariantList qtValues(const std::vector<Record>& records) {
    // One value per record, in the vector's order.
    QVariantList list;
    list.reserve(static_cast<qsizetype>(records.size()));
    for (const Record& record : records) list.append(QVariant::fromValue(Value(record)));
    return list;
}
template <typename Value, typename Record>
std::vector<Record> stdRecords(const QVariantList& list) {
    // Only entries whose meta type is exactly Value are kept: [playlist, 3, playlist] read back as
    // playlists gives two records.
    std::vector<Record> records;
    records.reserve(static_cast<std::size_t>(list.size()));
    for (const QVariant& entry : list) {
        if (entry.metaType() == QMetaType::fromType<Value>()) records.push_back(entry.value<Value>().record());
    }
    return records;
}
template <typename Value, typename Record>
QVariant qtOptionalValue(const std::optional<Record>& record) {
    // No record gives an invalid QVariant, which QML sees as undefined.
    return record ? QVariant::fromValue(Value(*record)) : QVariant();
}
template <typename Value, typename Record>
std::optional<Record> stdOptionalRecord(const QVariant& value) {
    // Undefined, null or a value of any other type gives none.
    if (value.metaType() != QMetaType::fromType<Value>()) return std::nullopt;
    return value.value<Value>().record();
}

}  // namespace vividra
