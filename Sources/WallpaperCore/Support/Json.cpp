/*
 * Implements the strict JSON layer over nlohmann::json: parsing that turns each reader failure
 * into a DecodeError, writers that refuse non-finite numbers and invalid UTF-8 with EncodeError,
 * type and range checks for the typed decoders, and the snake_case-to-camelCase key conversion.
 * Errors are created with an empty path at the failing value, and callers wrap them with within()
 * as the error passes outward, so the path grows from the innermost segment out. Integer decoders
 * go through toInt64 or toUInt64, which accept every JSON number kind but refuse any value that
 * would change.
 */
#include "WallpaperCore/Support/Json.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "Platform/Encoding/JsonReader.hpp"

namespace vividra {

namespace {

// Puts the outer segment in front: "items" with "[3]" gives "items[3]", "items" with "name" gives
// "items.name", and an empty inner path leaves the segment alone.
std::string joinPath(std::string_view outer, const std::string& inner) {
    if (inner.empty()) return std::string(outer);
    if (inner.front() == '[') return std::string(outer) + inner;
    return std::string(outer) + "." + inner;
}

// An error at the root has no path, so its message is the reason alone.
std::string messageFor(const std::string& path, const std::string& reason) {
    if (path.empty()) return reason;
    return fmt::format("{}: {}", path, reason);
}

[[noreturn]] void throwNotFinite() {
    throw EncodeError("A number that is not finite cannot be written as JSON.");
}

}  // namespace

DecodeError::DecodeError(std::string path, const std::string& reason)
    : std::runtime_error(messageFor(path, reason)), path_(std::move(path)), reason_(reason) {}

// The bare reason is kept, so each enclosing level rebuilds the message from the full path without
// repeating earlier prefixes.
DecodeError DecodeError::within(std::string_view segment) const {
    return DecodeError(joinPath(segment, path_), reason_);
}

namespace json {

Json parse(std::string_view text) {
    // Each reader failure becomes a DecodeError at the root path; a parse error's byte offset goes
    // into the message.
    try {
        return platform::jsonReader::parse(text);
    } catch (const platform::jsonReader::NestingTooDeep&) {
        throw DecodeError("", fmt::format("not valid JSON (nested deeper than {} levels)",
                                          platform::jsonReader::maximumDepth));
    } catch (const Json::parse_error& error) {
        throw DecodeError("", fmt::format("not valid JSON (byte {})", error.byte));
    } catch (const Json::out_of_range&) {
        // A number too large for a double ("1e400").
        throw DecodeError("", "not valid JSON (a number out of range)");
    }
}

void requireFinite(const Json& value) {
    // Only floats can be NaN or infinite; containers are searched recursively and every other type
    // passes.
    switch (value.type()) {
        case Json::value_t::number_float:
            if (!std::isfinite(value.get<double>())) throwNotFinite();
            break;
        case Json::value_t::object:
        case Json::value_t::array:
            for (const auto& item : value) requireFinite(item);
            break;
        default:
            break;
    }
}

Json number(double value) {
    if (!std::isfinite(value)) throwNotFinite();
    return Json(value);
}

Json floatNumber(float value) {
    if (!std::isfinite(value)) throwNotFinite();
    // The double nearest to the float's shortest decimal text prints as that short text.
    // Readers round the double they parse to a float; should that ever not give the
    // same float back, the float's exact value is written instead.
    std::array<char, 64> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    double wide = 0.0;
    const auto parsed = std::from_chars(buffer.data(), written.ptr, wide);
    // A failed conversion also falls back to the exact value, so the result is either the short
    // form that reads back as `value` or `value` widened exactly.
    if (written.ec != std::errc() || parsed.ec != std::errc() || static_cast<float>(wide) != value) {
        wide = static_cast<double>(value);
    }
    return Json(wide);
}

namespace {
std::string dumpChecked(const Json& value, int indent) {
    // Non-finite numbers are checked first because dump would not refuse them; a type_error from
    // dump is reported as invalid UTF-8.
    requireFinite(value);
    try {
        return value.dump(indent);
    } catch (const Json::type_error&) {
        throw EncodeError("A text that is not valid UTF-8 cannot be written as JSON.");
    }
}
}  // namespace

// An indent of -1 makes nlohmann write no newlines or indentation.
std::string writeCompact(const Json& value) { return dumpChecked(value, -1); }

std::string writePretty(const Json& value) { return dumpChecked(value, 2); }

void writePretty(const Json& value, std::string& out) {
    // clear() keeps the string's capacity, so repeated calls reuse one buffer.
    out.clear();
    try {
        appendPretty(value, 0, out);
    } catch (const EncodeError&) {
        // A failure can come after part of the document was appended; clearing leaves `out` empty
        // after an EncodeError.
        out.clear();
        throw;
    }
}

void appendPretty(const Json& value, unsigned depth, std::string& out) {
    requireFinite(value);
    try {
        // What value.dump(2) does, with the caller's string as the output and the
        // indentation of the level the value is written at.
        nlohmann::detail::serializer<Json> serializer(nlohmann::detail::output_adapter<char, std::string>(out), ' ');
        // The arguments turn pretty printing on and ASCII escaping off, indent two spaces per
        // level, and start at two spaces per depth, so nested lines line up with an enclosing
        // writePretty.
        serializer.dump(value, true, false, 2, 2 * depth);
    } catch (const Json::type_error&) {
        throw EncodeError("A text that is not valid UTF-8 cannot be written as JSON.");
    }
}

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return "a Boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number with a fraction";
        case Json::value_t::string: return "a string";
        case Json::value_t::array: return "an array";
        case Json::value_t::object: return "an object";
        default: return "an unsupported value";
    }
}

const Json& requireObject(const Json& value) {
    if (!value.is_object()) {
        throw DecodeError("", "expected an object, found " + describe(value));
    }
    return value;
}

namespace detail {

const Json& requireArray(const Json& value) {
    if (!value.is_array()) {
        throw DecodeError("", "expected an array, found " + describe(value));
    }
    return value;
}

// value.dump() puts the number's JSON text in the message, as in "the number -1 does not fit the
// unsigned integer".
void throwRange(const Json& value, std::string_view target) {
    throw DecodeError("", fmt::format("the number {} does not fit the {}", value.dump(), target));
}

namespace {
// True for a finite float without a fractional part.
bool isWhole(double number) { return std::isfinite(number) && std::trunc(number) == number; }
}  // namespace

std::int64_t toInt64(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto unsignedValue = value.get<std::uint64_t>();
            // An unsigned value above the signed maximum, such as 2^64-1, is refused, not wrapped.
            if (!std::in_range<std::int64_t>(unsignedValue)) throwRange(value, "signed 64-bit integer");
            return static_cast<std::int64_t>(unsignedValue);
        }
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            // A float such as 3.0 counts as an integer; 2.5, NaN and infinities are refused.
            if (!isWhole(number)) {
                throw DecodeError("", "expected an integer, found " + value.dump());
            }
            // 2^63 is the first double outside the signed range.
            if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) {
                throwRange(value, "signed 64-bit integer");
            }
            // Inside [-2^63, 2^63) a whole double converts exactly.
            return static_cast<std::int64_t>(number);
        }
        default:
            throw DecodeError("", "expected an integer, found " + describe(value));
    }
}

std::uint64_t toUInt64(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>();
        case Json::value_t::number_integer: {
            const auto signedValue = value.get<std::int64_t>();
            if (signedValue < 0) throwRange(value, "unsigned integer");
            return static_cast<std::uint64_t>(signedValue);
        }
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (!isWhole(number)) {
                throw DecodeError("", "expected an integer, found " + value.dump());
            }
            // 2^64 is the first double beyond the unsigned range; -0.0 is not below 0, so it
            // passes and becomes 0.
            if (number < 0 || number >= 18446744073709551616.0) throwRange(value, "unsigned integer");
            return static_cast<std::uint64_t>(number);
        }
        default:
            throw DecodeError("", "expected an integer, found " + describe(value));
    }
}

}  // namespace detail

double Decoder<double>::decode(const Json& value) {
    if (!value.is_number()) {
        throw DecodeError("", "expected a number, found " + describe(value));
    }
    // Every number kind is accepted; an integer is converted to the nearest double.
    return value.get<double>();
}

float Decoder<float>::decode(const Json& value) {
    const double wide = Decoder<double>::decode(value);
    // Halfway between the largest float and 2^128: from here on a number rounds to infinity.
    constexpr double overflow = 0x1.ffffffp127;
    // A value exactly halfway rounds to infinity under round-half-to-even, hence the strict <; the
    // negated form also refuses NaN. Values between the largest float and the halfway point become
    // the largest float.
    if (!(std::fabs(wide) < overflow)) {
        throw DecodeError("", fmt::format("the number {} does not fit a 32-bit float", value.dump()));
    }
    return static_cast<float>(wide);
}

bool Decoder<bool>::decode(const Json& value) {
    if (!value.is_boolean()) {
        throw DecodeError("", "expected a Boolean, found " + describe(value));
    }
    return value.get<bool>();
}

std::string Decoder<std::string>::decode(const Json& value) {
    if (!value.is_string()) {
        throw DecodeError("", "expected a string, found " + describe(value));
    }
    return value.get<std::string>();
}

// ---- key conversion ------------------------------------------------------------

namespace {
// ASCII-only case changes that do not depend on the locale; other bytes, including those of UTF-8
// sequences, pass unchanged.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string snakeToCamel(std::string_view key) {
    const auto first = key.find_first_not_of('_');
    if (first == std::string_view::npos) return std::string(key);  // empty or only underscores
    const auto last = key.find_last_not_of('_');
    // Leading and trailing underscores are kept as written and only the core is converted:
    // "_user_id_" becomes "_userId_".
    const std::string_view leading = key.substr(0, first);
    const std::string_view core = key.substr(first, last - first + 1);
    const std::string_view trailing = key.substr(last + 1);
    // A core without underscores is returned unchanged, case included, so "userID" stays "userID".
    if (core.find('_') == std::string_view::npos) return std::string(key);

    std::string converted;
    converted.reserve(key.size());
    bool firstPiece = true;
    std::size_t start = 0;
    // The <= lets the piece after the last underscore be read, since find gives npos, clamped to
    // the core's size. Empty pieces from doubled underscores are skipped: "a__b" gives "aB".
    while (start <= core.size()) {
        const auto end = std::min(core.find('_', start), core.size());
        const std::string_view piece = core.substr(start, end - start);
        if (!piece.empty()) {
            for (std::size_t i = 0; i < piece.size(); ++i) {
                // The first piece is all lower case; each later piece has its first character
                // upper case and the rest lower: "USER_NAME" gives "userName".
                converted.push_back(!firstPiece && i == 0 ? upperAscii(piece[i]) : lowerAscii(piece[i]));
            }
            firstPiece = false;
        }
        start = end + 1;
    }
    return std::string(leading) + converted + std::string(trailing);
}

Json convertKeysFromSnakeCase(const Json& value) {
    // Arrays are rebuilt element by element so that objects inside them are converted too; scalars
    // are returned as they are.
    if (value.is_array()) {
        Json result = Json::array();
        for (const auto& item : value) result.push_back(convertKeysFromSnakeCase(item));
        return result;
    }
    if (!value.is_object()) return value;
    Json result = Json::object();
    // Keys written without conversion win over converted ones that collide with them.
    for (const auto& [key, item] : value.items()) {
        if (snakeToCamel(key) == key) result[key] = convertKeysFromSnakeCase(item);
    }
    // Converted keys only fill names still free, so with both "userId" and "user_id" present,
    // "userId" keeps its value; among several keys that convert to one name, the first in the
    // object's key order wins.
    for (const auto& [key, item] : value.items()) {
        const std::string converted = snakeToCamel(key);
        if (converted != key && !result.contains(converted)) {
            result[converted] = convertKeysFromSnakeCase(item);
        }
    }
    return result;
}

}  // namespace json
}  // namespace vividra
