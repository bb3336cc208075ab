#pragma once
// The lines of a printed text, for tests that compare what a mode printed line by line:
// split at each line feed, a last line feed ending the last line rather than adding one.

#include <string>
#include <vector>

namespace vividra::test {

inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

}  // namespace vividra::test
