/*
 * Converts library video entries, their variants and their pixel sizes to and from JSON, with each
 * type's fromJson mirroring its toJson. VideoEntry hands its resolution and variants to the nested
 * types, so a size is a two-number array wherever it appears.
 */
#include "WallpaperCore/SystemWallpaper/VideoEntry.hpp"

namespace vividra {

VideoSize VideoSize::fromJson(const Json& value) {
    const auto pair = json::decode<std::vector<double>>(value);
    // The value is decoded as a list of any length and then size-checked, so both [1920] and
    // [1920,1080,1] throw DecodeError.
    if (pair.size() != 2) throw DecodeError("", "expected a width and a height");
    return {.width = pair[0], .height = pair[1]};
}

Json VideoSize::toJson() const { return Json::array({json::number(width), json::number(height)}); }

VideoVariant VideoVariant::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return {
        .filename = json::required<std::string>(object, "filename"),
        .fps = json::required<std::int64_t>(object, "fps"),
        .resolution = json::required<VideoSize>(object, "resolution"),
    };
}

Json VideoVariant::toJson() const {
    Json object = Json::object();
    object["filename"] = filename;
    object["fps"] = fps;
    object["resolution"] = resolution.toJson();
    return object;
}

VideoEntry VideoEntry::fromJson(const Json& value) {
    const Json& object = json::requireObject(value);
    return {
        .id = json::required<std::string>(object, "id"),
        .name = json::required<std::string>(object, "name"),
        .filename = json::required<std::string>(object, "filename"),
        .duration = json::required<double>(object, "duration"),
        .fps = json::required<double>(object, "fps"),
        .resolution = json::required<VideoSize>(object, "resolution"),
        .dateAdded = json::required<double>(object, "dateAdded"),
        .variants = json::optional<std::vector<VideoVariant>>(object, "variants"),
    };
}

Json VideoEntry::toJson() const {
    Json object = Json::object();
    object["id"] = id;
    object["name"] = name;
    object["filename"] = filename;
    // The doubles go through json::number; strings and the integer fps are assigned directly.
    object["duration"] = json::number(duration);
    object["fps"] = json::number(fps);
    object["resolution"] = resolution.toJson();
    object["dateAdded"] = json::number(dateAdded);
    // A nullopt writes no key, while an empty vector writes an empty array, so the two round-trip
    // distinctly.
    if (variants) object["variants"] = json::encodeEach(*variants);
    return object;
}

}  // namespace vividra
