/*
 * Derives a wallpaper's display texts from its fields, reads and writes JSON for a wallpaper, a
 * category, the category list, a home section and the home document, and hashes a wallpaper. Every
 * fromJson first requires an object and then reads each key through the json helpers. The list and
 * section records decode their elements as the nested record type and write them back through
 * json::encodeEach or the nested toJson. Wallpaper reading falls back to the same defaults as the
 * member initialisers.
 */
#include "WallpaperCore/Records/Wallpaper.hpp"

#include <cmath>

#include <fmt/format.h>

#include "WallpaperCore/Support/Hashing.hpp"

namespace vividra {

// Moves each string into place; source, sourceIdentifier and tags keep their defaults (absent,
// absent, empty).
Wallpaper::Wallpaper(std::int64_t key_, std::string title_, std::int64_t categoryId_, std::int64_t resolutionWidth_,
                     std::int64_t resolutionHeight_, std::int64_t fileSize_, double durationSeconds_,
                     std::string createdAt_, std::int64_t likes_, std::int64_t downloads_, bool isMonochrome_,
                     bool forLockscreen_, std::string creator_, std::string slug_,
                     std::optional<std::string> localFilename_, std::optional<std::string> localPoster_)
    : key(key_),
      title(std::move(title_)),
      categoryId(categoryId_),
      resolutionWidth(resolutionWidth_),
      resolutionHeight(resolutionHeight_),
      fileSize(fileSize_),
      durationSeconds(durationSeconds_),
      createdAt(std::move(createdAt_)),
      likes(likes_),
      downloads(downloads_),
      isMonochrome(isMonochrome_),
      forLockscreen(forLockscreen_),
      creator(std::move(creator_)),
      slug(std::move(slug_)),
      localFilename(std::move(localFilename_)),
      localPoster(std::move(localPoster_)) {}

const std::map<std::int64_t, std::string>& Wallpaper::categoryNames() {
    // Built once, on the first call, as a function-local static. Numbers without an entry, such as
    // 8 or 10, fall to "Collection" in category(). 100 is also the default categoryId, so a
    // wallpaper without a category shows under "My Imports".
    static const std::map<std::int64_t, std::string> names{
        {1, "Nature"},      {2, "Space"},         {3, "Anime"},      {4, "Cars"},        {5, "City"},
        {6, "Landscape"},   {7, "Video Games"},   {9, "Sci-fi"},     {14, "Fantasy"},    {15, "Cats"},
        {16, "Abstract"},   {17, "Technology"},   {18, "Animals"},   {19, "Movies & TV"}, {20, "Music"},
        {21, "Sports"},     {22, "Art & Design"}, {100, "My Imports"},
    };
    return names;
}

std::string Wallpaper::id() const { return std::to_string(key); }

std::string Wallpaper::category() const {
    const auto& names = categoryNames();
    const auto it = names.find(categoryId);
    return it == names.end() ? "Collection" : it->second;
}

std::string Wallpaper::resolution() const {
    // Width, a multiplication sign (U+00D7) and height, with no spaces: 3840 and 2160 give
    // "3840×2160".
    return fmt::format("{}\u00D7{}", resolutionWidth, resolutionHeight);
}

std::string Wallpaper::durationText() const {
    // A duration that is not finite or does not fit whole seconds shows as 0:00.
    if (!std::isfinite(durationSeconds) || std::fabs(durationSeconds) >= 9.2e18) return "0:00";
    // Example: 125.9 seconds truncates to 125, so minutes is 2 and seconds is 125 - 120 = 5,
    // written "2:05".
    const auto total = static_cast<std::int64_t>(durationSeconds);  // truncates toward zero
    const std::int64_t minutes = total / 60;
    const std::int64_t seconds = total - 60 * minutes;
    return fmt::format("{}:{:02}", minutes, seconds);
}

std::string Wallpaper::sizeText() const {
    constexpr std::int64_t mebibyte = 1'048'576;
    constexpr std::int64_t kibibyte = 1'024;
    // Whole mebibytes, rounded down: 12,900,000 bytes gives "12MB", while 1,048,575 bytes falls to
    // the next line as "1023KB".
    if (fileSize >= mebibyte) return fmt::format("{}MB", fileSize / mebibyte);
    // Below 1,024 bytes, zero and negative sizes included, the count is forced to 1; 1,024 to
    // 2,047 bytes also divide down to 1.
    const std::int64_t kilobytes = fileSize >= kibibyte ? fileSize / kibibyte : 1;
    return fmt::format("{}KB", kilobytes);
}

Wallpaper Wallpaper::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    Wallpaper wallpaper;
    wallpaper.key = json::required<std::int64_t>(object, "key");
    wallpaper.title = json::required<std::string>(object, "title");
    wallpaper.categoryId = json::optionalOr<std::int64_t>(object, "categoryId", 100);
    wallpaper.resolutionWidth = json::optionalOr<std::int64_t>(object, "resolutionWidth", 0);
    wallpaper.resolutionHeight = json::optionalOr<std::int64_t>(object, "resolutionHeight", 0);
    wallpaper.fileSize = json::optionalOr<std::int64_t>(object, "fileSize", 0);
    wallpaper.durationSeconds = json::optionalOr<double>(object, "durationSeconds", 0.0);
    wallpaper.createdAt = json::optionalOr<std::string>(object, "createdAt", "");
    wallpaper.likes = json::optionalOr<std::int64_t>(object, "likes", 0);
    wallpaper.downloads = json::optionalOr<std::int64_t>(object, "downloads", 0);
    wallpaper.isMonochrome = json::optionalOr<bool>(object, "isMonochrome", false);
    wallpaper.forLockscreen = json::optionalOr<bool>(object, "forLockscreen", false);
    wallpaper.creator = json::optionalOr<std::string>(object, "creator", "");
    wallpaper.slug = json::optionalOr<std::string>(object, "slug", "");
    // A missing key leaves these four texts absent rather than empty, and an absent localFilename
    // is what isImported reports as not imported.
    wallpaper.localFilename = json::optional<std::string>(object, "localFilename");
    wallpaper.localPoster = json::optional<std::string>(object, "localPoster");
    wallpaper.source = json::optional<std::string>(object, "source");
    wallpaper.sourceIdentifier = json::optional<std::string>(object, "sourceIdentifier");
    wallpaper.tags = json::optionalOr<std::vector<std::string>>(object, "tags", {});
    return wallpaper;
}

// tags is always written, even when empty, while the four optional texts are written only when
// present, so an absent one reads back absent. The duration goes through json::number, whereas the
// integers are assigned directly.
Json Wallpaper::toJson() const {
    Json object = Json::object();
    object["key"] = key;
    object["title"] = title;
    object["categoryId"] = categoryId;
    object["resolutionWidth"] = resolutionWidth;
    object["resolutionHeight"] = resolutionHeight;
    object["fileSize"] = fileSize;
    object["durationSeconds"] = json::number(durationSeconds);
    object["createdAt"] = createdAt;
    object["likes"] = likes;
    object["downloads"] = downloads;
    object["isMonochrome"] = isMonochrome;
    object["forLockscreen"] = forLockscreen;
    object["creator"] = creator;
    object["slug"] = slug;
    if (localFilename) object["localFilename"] = *localFilename;
    if (localPoster) object["localPoster"] = *localPoster;
    if (source) object["source"] = *source;
    if (sourceIdentifier) object["sourceIdentifier"] = *sourceIdentifier;
    object["tags"] = tags;
    return object;
}

std::string WallpaperCategory::symbol() const {
    // Built once as a function-local static. It has entries for fewer numbers than categoryNames,
    // so a named category such as 6 or 16 still shows "photo".
    static const std::map<std::int64_t, std::string> symbols{
        {1, "leaf.fill"},        {2, "sparkles"},           {3, "wand.and.stars"},
        {4, "car.fill"},         {5, "building.2.fill"},    {7, "gamecontroller.fill"},
        {9, "atom"},             {14, "building.columns.fill"}, {15, "cat.fill"},
    };
    const auto it = symbols.find(id);
    return it == symbols.end() ? "photo" : it->second;
}

WallpaperCategory WallpaperCategory::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    // All three keys are read with json::required, unlike Wallpaper's tolerant reading of
    // everything but key and title.
    return WallpaperCategory{
        .id = json::required<std::int64_t>(object, "id"),
        .categoryName = json::required<std::string>(object, "categoryName"),
        .wallpaperKey = json::required<std::int64_t>(object, "wallpaperKey"),
    };
}

Json WallpaperCategory::toJson() const {
    return Json{{"id", id}, {"categoryName", categoryName}, {"wallpaperKey", wallpaperKey}};
}

CategoryResponse CategoryResponse::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return CategoryResponse{.categories = json::required<std::vector<WallpaperCategory>>(object, "categories")};
}

Json CategoryResponse::toJson() const {
    return Json{{"categories", json::encodeEach(categories)}};
}

HomeSection HomeSection::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return HomeSection{
        .title = json::optional<std::string>(object, "title"),
        .subtitle = json::optional<std::string>(object, "subtitle"),
        .data = json::required<std::vector<Wallpaper>>(object, "data"),
    };
}

Json HomeSection::toJson() const {
    Json object = Json::object();
    // Absent texts are left out rather than written as null, so the section reads back with them
    // absent.
    if (title) object["title"] = *title;
    if (subtitle) object["subtitle"] = *subtitle;
    object["data"] = json::encodeEach(data);
    return object;
}

HomeResponse HomeResponse::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return HomeResponse{
        .heroCarousel = json::required<HomeSection>(object, "heroCarousel"),
        .trending = json::required<HomeSection>(object, "trending"),
        .editorsPick = json::required<HomeSection>(object, "editorsPick"),
    };
}

Json HomeResponse::toJson() const {
    return Json{{"heroCarousel", heroCarousel.toJson()},
                {"trending", trending.toJson()},
                {"editorsPick", editorsPick.toJson()}};
}

}  // namespace vividra

// Starts from seed 0 and feeds all nineteen fields in declaration order, with tags fed element by
// element through combineEach, so every field that == compares also enters the hash.
std::size_t std::hash<vividra::Wallpaper>::operator()(const vividra::Wallpaper& w) const noexcept {
    using vividra::hashing::combine;
    std::size_t seed = 0;
    combine(seed, w.key);
    combine(seed, w.title);
    combine(seed, w.categoryId);
    combine(seed, w.resolutionWidth);
    combine(seed, w.resolutionHeight);
    combine(seed, w.fileSize);
    combine(seed, w.durationSeconds);
    combine(seed, w.createdAt);
    combine(seed, w.likes);
    combine(seed, w.downloads);
    combine(seed, w.isMonochrome);
    combine(seed, w.forLockscreen);
    combine(seed, w.creator);
    combine(seed, w.slug);
    combine(seed, w.localFilename);
    combine(seed, w.localPoster);
    combine(seed, w.source);
    combine(seed, w.sourceIdentifier);
    vividra::hashing::combineEach(seed, w.tags);
    return seed;
}
