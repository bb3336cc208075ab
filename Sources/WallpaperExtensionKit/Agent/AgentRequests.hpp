#pragma once
// The agent's request objects, built as the agent sends them: framework classes whose
// content lies in nested structures with labelled children, a surface UUID a few levels
// down, option values as a table of picker cases, and description texts that carry
// `identifier: "…"` the way the platform's descriptions print a choice.
//
// Shapes (labels in quotes; "▸" is one level down):
//   surface id         WallpaperIDXPC ▸ "id" WallpaperID ▸ "surface" SurfaceIdentifier ▸ "uuid" UUID
//   creation request   WallpaperCreationRequestXPC ▸ "request" WallpaperCreationRequest ▸
//                        "descriptor" ▸ "configuration" (bytes), "files" (list of URLs);
//                        "destination" ▸ "size", "scaleFactor", "directDisplayID" (unsigned32);
//                        "isPreview"; "cacheDirectory" (URL); "optionValues" ▸ "values"
//   update request     WallpaperUpdateRequestXPC ▸ "request" ▸ "presentationMode", "activityState"
//                        (enum cases), "optionValues" ▸ "values"
//   option values      a dictionary: text key ▸ enum case "picker" ▸ "id" (text)
//   choice request     WallpaperExtensionChoiceRequestXPC, description with identifier: "…"
//   choice ids         WallpaperChoiceIDsXPC, one child "choiceID" per choice whose
//                        description carries identifier: "…"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::kit::agentRequests {

// The agent's cache root: "WallpaperAgent" in $XDG_CACHE_HOME (when absolute), else in
// ~/.cache.
std::filesystem::path cacheRoot();
// The cache directory the agent hands an extension: the extension's identifier inside
// the cache root, as a folder URL. The folder is not created.
Url cacheDirectory(std::string_view extensionIdentifier = "vov.azizid.Adarevo.extension");
// Makes that folder, as the agent keeps it before it starts the extension: the cache
// root and the folder are this user's alone (0700; the folders above as usual); existing
// ones are left as they are. Returns its path; throws std::filesystem::filesystem_error.
std::filesystem::path makeCacheDirectory(std::string_view extensionIdentifier = "vov.azizid.Adarevo.extension");

Value surfaceID(const Uuid& surface);

struct Destination {
    Size size{2560, 1440};
    double scaleFactor = 2.0;
    std::optional<std::uint32_t> directDisplayID;
};

struct Creation {
    // Absent: the request has no "destination" at all.
    std::optional<Destination> destination = Destination{};
    bool isPreview = false;
    std::optional<Url> cacheDirectory;
    // The choice as the descriptor's "configuration" bytes (UTF-8); absent: no such child.
    std::optional<std::string> configuration;
    // The choice as the description prints it (`identifier: "…"`); absent: not printed.
    std::optional<std::string> describedIdentifier;
    std::vector<Url> files;
    // The picker option "shuffleFrequency" (an item id such as "oneHour").
    std::optional<std::string> shuffleFrequency;

    // A request for `choice`: configuration and description both name it, and the
    // cache directory is the agent's.
    static Creation forChoice(std::string choice);
};
Value creationRequest(const Creation& creation);

struct Update {
    std::optional<std::string> presentationMode = "default";
    std::optional<std::string> activityState = "active";
    std::optional<std::string> shuffleFrequency;
};
Value updateRequest(const Update& update);

// A table of picker options: key → case "picker" ▸ "id".
Value optionValues(const std::vector<std::pair<std::string, std::string>>& pickers);

Value choiceRequest(std::string_view identifier);
Value choiceIDs(const std::vector<std::string>& identifiers);
Value contentTypes();
Value debugRequest(std::string_view text);

}  // namespace vividra::kit::agentRequests
