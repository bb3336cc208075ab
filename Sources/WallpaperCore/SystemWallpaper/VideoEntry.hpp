#pragma once
// One video of the extension's library as "metadata.json" and the index "library.json"
// hold it, written by the application when it deploys and by the extension itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

// A pixel size, in JSON an array of two numbers, width first.
struct VideoSize {
    double width = 0;
    double height = 0;

    static VideoSize fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const VideoSize&) const = default;
};

// A lighter file of the same video in the entry's folder. All three keys are required;
// "fps" is a whole number.
struct VideoVariant {
    std::string filename;
    std::int64_t fps = 0;
    VideoSize resolution;

    static VideoVariant fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const VideoVariant&) const = default;
};

// Every key but "variants" is required with its JSON type; unknown keys are ignored; an
// absent "variants" is written as no key. Writing a non-finite number throws EncodeError.
struct VideoEntry {
    std::string id;        // the folder's name, a UUID text
    std::string name;      // display name
    std::string filename;  // the video file in the folder, one path component
    double duration = 0;   // seconds; 0 when not measured
    double fps = 0;        // frame rate of the video file; 0 when not measured
    VideoSize resolution;  // pixels; 0 by 0 when not measured
    double dateAdded = 0;  // seconds since 2001-01-01 00:00:00 UTC
    std::optional<std::vector<VideoVariant>> variants;

    static VideoEntry fromJson(const Json& value);
    Json toJson() const;
    bool operator==(const VideoEntry&) const = default;
};

// Seconds from 1970-01-01 to 2001-01-01, both UTC: "dateAdded" = Clock::now() minus this.
inline constexpr double referenceDateOffset = 978'307'200.0;

}  // namespace vividra
