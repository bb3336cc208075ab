#pragma once
// The one reader of JSON text in the process: nlohmann's parser behind a bound on the
// nesting depth, so that a hostile document cannot exhaust the stack later on.

#include <cstddef>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vividra::platform::jsonReader {

// Deeper documents are refused before they are parsed. Copying, comparing and writing
// a JSON value recurse once per level; every document of the system stays far below.
inline constexpr std::size_t maximumDepth = 512;

// A document nested deeper than maximumDepth.
class NestingTooDeep : public std::runtime_error {
public:
    NestingTooDeep() : std::runtime_error("JSON nested deeper than 512 levels") {}
};

// The value of the text (strict JSON, no comments). Throws NestingTooDeep, or
// nlohmann::json::parse_error / out_of_range as nlohmann's parser does.
nlohmann::json parse(std::string_view text);

// Whether the text opens more than maximumDepth arrays or objects at once (brackets
// inside strings do not count). Linear, without parsing.
bool nestsTooDeep(std::string_view text);

}  // namespace vividra::platform::jsonReader
