/*
 * Puts a linear scan in front of nlohmann's parser. parse counts how many arrays and objects are
 * open at once, outside strings, and throws NestingTooDeep before any recursive parsing when that
 * count passes maximumDepth.
 */
#include "Platform/Encoding/JsonReader.hpp"

namespace vividra::platform::jsonReader {

bool nestsTooDeep(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // The character after a backslash is taken as it is, so an escaped quote does not end
            // the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                // Example: 512 nested '[' pass, and the 513th returns true at once.
                if (++depth > maximumDepth) return true;
                break;
            case ']':
            case '}':
                // Unbalanced closers are the parser's to refuse.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return false;
}

nlohmann::json parse(std::string_view text) {
    if (nestsTooDeep(text)) throw NestingTooDeep();
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                                 /*ignore_comments=*/false);
}

}  // namespace vividra::platform::jsonReader
