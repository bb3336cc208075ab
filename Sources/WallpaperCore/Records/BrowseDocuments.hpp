#pragma once
// The browse documents shipped among the application's resources: "catalog.json"
// (a bare array of wallpapers), "categories.json" and "home.json". Their keys are
// snake_case and are converted to the field names before decoding.

#include <string_view>
#include <vector>

#include "WallpaperCore/Records/Wallpaper.hpp"

namespace vividra::browse_documents {

// Each throws DecodeError for a document that does not decode as a whole.
std::vector<Wallpaper> readCatalog(std::string_view bytes);
CategoryResponse readCategories(std::string_view bytes);
HomeResponse readHome(std::string_view bytes);

}  // namespace vividra::browse_documents
