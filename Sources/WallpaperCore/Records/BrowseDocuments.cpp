/*
 * All three readers follow one path: parse the bytes, rename the snake_case keys, then decode the
 * whole tree as the requested type. A change to the key conversion therefore affects every
 * document.
 */
#include "WallpaperCore/Records/BrowseDocuments.hpp"

namespace vividra::browse_documents {

namespace {
template <typename T>
T readConverted(std::string_view bytes) {
    return json::decode<T>(json::convertKeysFromSnakeCase(json::parse(bytes)));
}
}  // namespace

std::vector<Wallpaper> readCatalog(std::string_view bytes) { return readConverted<std::vector<Wallpaper>>(bytes); }

CategoryResponse readCategories(std::string_view bytes) { return readConverted<CategoryResponse>(bytes); }

HomeResponse readHome(std::string_view bytes) { return readConverted<HomeResponse>(bytes); }

}  // namespace vividra::browse_documents
