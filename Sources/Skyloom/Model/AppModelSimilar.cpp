// The similar wallpapers of a detail page: the resources' related list, else a scored
// pick from the catalogue.
#include "Skyloom/Model/AppModel.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "WallpaperCore/Diagnostics/Diagnostics.hpp"
#include "WallpaperCore/Support/Text.hpp"

namespace vividra {

namespace {

constexpr std::size_t similarLength = 6;
constexpr int sameCategoryScore = 5;
constexpr int sharedWordScore = 3;
// Words of the shown wallpaper's title up to this many characters are not compared.
constexpr std::size_t shortWordLength = 2;

// The pieces of a lower-cased title between spaces (runs of spaces give no empty
// words); other white space and punctuation stay inside the words.
std::vector<std::string_view> titleWords(std::string_view lowered) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (start < lowered.size()) {
        const std::size_t end = std::min(lowered.find(' ', start), lowered.size());
        if (end > start) words.push_back(lowered.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

struct Candidate {
    const Wallpaper* wallpaper;
    int score;
};

}  // namespace

WallpaperList AppModel::similar(const Wallpaper& wallpaper) const {
    if (const auto related = relatedIDs_.find(wallpaper.id()); related != relatedIDs_.end()) {
        WallpaperList known;
        for (const std::string& id : related->second) {
            if (const Wallpaper* found = findWallpaper(id)) known.push_back(*found);
        }
        return known;
    }

    return Diagnostics::measure(PerformanceSpan::catalogFilter, "similar", std::nullopt, [&] {
        const std::string title = text::lowercased(wallpaper.title);
        std::unordered_set<std::string_view> words;
        for (const std::string_view word : titleWords(title)) {
            if (text::characterCount(word) > shortWordLength) words.insert(word);
        }

        std::vector<Candidate> candidates;
        candidates.reserve(catalog_.size());
        std::vector<std::string_view> shared;
        for (const Wallpaper& entry : catalog_) {
            if (entry.key == wallpaper.key) continue;  // the same id
            int score = entry.categoryId == wallpaper.categoryId ? sameCategoryScore : 0;
            if (!words.empty()) {
                const std::string lowered = text::lowercased(entry.title);
                shared.clear();
                for (const std::string_view word : titleWords(lowered)) {
                    // Each shared word counts once, however often the title repeats it.
                    if (words.contains(word) && std::find(shared.begin(), shared.end(), word) == shared.end()) {
                        shared.push_back(word);
                    }
                }
                score += sharedWordScore * static_cast<int>(shared.size());
            }
            candidates.push_back(Candidate{&entry, score});
        }

        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            if (a.score != b.score) return a.score > b.score;
            if (a.wallpaper->likes != b.wallpaper->likes) return a.wallpaper->likes > b.wallpaper->likes;
            return a.wallpaper->key < b.wallpaper->key;
        });
        WallpaperList picked;
        for (std::size_t index = 0; index < std::min(similarLength, candidates.size()); ++index) {
            picked.push_back(*candidates[index].wallpaper);
        }
        return picked;
    });
}

}  // namespace vividra
