#pragma once
// How often a text holds another, without overlaps: the tests count log lines with it.

#include <string_view>

namespace vividra::test {

inline int occurrences(std::string_view text, std::string_view part) {
    if (part.empty()) return 0;
    int found = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

}  // namespace vividra::test
