#pragma once
// Strict JSON reading and safe writing on top of nlohmann::json.
//
// Reading: every value is checked for its exact JSON type. An integer field takes
// only a JSON number that is a whole number inside the target's range (2.5 and
// 2^64-1 are not signed 64-bit integers); a Boolean takes only true/false; a text
// takes only a string. Failures throw DecodeError naming the path of the value.
//
// Writing: non-finite numbers are refused with EncodeError (nlohmann would write
// them as null). Objects keep their keys sorted, so pretty output is stable.

#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace vividra {

using Json = nlohmann::json;

// A JSON document or value that does not have the expected shape.
class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string path, const std::string& reason);
    const std::string& path() const noexcept { return path_; }
    const std::string& reason() const noexcept { return reason_; }
    // The same error, seen from one level further out ("key" or "[3]").
    DecodeError within(std::string_view segment) const;

private:
    std::string path_;
    std::string reason_;
};

// A value that cannot be written as JSON (a non-finite number, invalid UTF-8).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace json {

// Parses a complete document. Comments, trailing data, invalid UTF-8 and nesting deeper
// than platform::jsonReader::maximumDepth are refused (DecodeError).
Json parse(std::string_view text);

// Compact and pretty (two-space indent) forms; keys sorted. Throws EncodeError.
std::string writeCompact(const Json& value);
std::string writePretty(const Json& value);
// The pretty form into `out`, replacing its content but keeping its memory: a writer of
// large documents that keeps one buffer does not grow a fresh one by doubling each time.
// `out` is left empty when it throws.
void writePretty(const Json& value, std::string& out);
// The pretty form of `value` appended to `out` as it stands `depth` levels deep inside a
// pretty document (its inner lines indented by two spaces more per level), so that parts
// written apart join into the text writePretty gives for the whole. Throws EncodeError;
// `out` may then end with part of the value.
void appendPretty(const Json& value, unsigned depth, std::string& out);

// Throws EncodeError when the value holds a NaN or an infinity anywhere.
void requireFinite(const Json& value);

// Builds a number for writing; throws EncodeError right away for NaN or infinity.
Json number(double value);
// The same for a 32-bit float, written in its shortest form that reads back as the
// same float (0.1f is written as 0.1, not as 0.10000000149011612).
Json floatNumber(float value);

// An array of the records' toJson() forms, in order.
template <typename Record>
Json encodeEach(const std::vector<Record>& records) {
    Json array = Json::array();
    for (const auto& record : records) array.push_back(record.toJson());
    return array;
}

// Names the JSON type of a value ("a string", "an integer", ...), for messages.
std::string describe(const Json& value);

// The snake_case-to-camelCase key conversion of the browse resource documents.
std::string snakeToCamel(std::string_view key);
// Applies snakeToCamel to every key of every object, recursively. When a converted
// key collides with a key already present, the key as written keeps its value.
Json convertKeysFromSnakeCase(const Json& value);

// ---- typed decoding ----------------------------------------------------------

template <typename T>
struct Decoder;  // specialised below; records provide `static T fromJson(const Json&)`

template <typename T>
concept JsonRecord = requires(const Json& j) {
    { T::fromJson(j) } -> std::same_as<T>;
};

template <typename T>
T decode(const Json& value) {
    return Decoder<T>::decode(value);
}

// Throws DecodeError unless the value is a JSON object.
const Json& requireObject(const Json& value);

// A key that must be present and not null.
template <typename T>
T required(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        throw DecodeError(std::string(key), "required value is missing");
    }
    try {
        return decode<T>(*it);
    } catch (const DecodeError& error) {
        throw error.within(key);
    }
}

// A key that may be missing or null (giving nullopt); a present value must decode.
template <typename T>
std::optional<T> optional(const Json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    try {
        return decode<T>(*it);
    } catch (const DecodeError& error) {
        throw error.within(key);
    }
}

template <typename T>
T optionalOr(const Json& object, std::string_view key, T fallback) {
    auto value = optional<T>(object, key);
    return value ? std::move(*value) : std::move(fallback);
}

namespace detail {
std::int64_t toInt64(const Json& value);
std::uint64_t toUInt64(const Json& value);
[[noreturn]] void throwRange(const Json& value, std::string_view target);
}  // namespace detail

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Decoder<T> {
    static T decode(const Json& value) {
        if constexpr (std::is_signed_v<T>) {
            const std::int64_t wide = detail::toInt64(value);
            if (!std::in_range<T>(wide)) detail::throwRange(value, "integer");
            return static_cast<T>(wide);
        } else {
            const std::uint64_t wide = detail::toUInt64(value);
            if (!std::in_range<T>(wide)) detail::throwRange(value, "integer");
            return static_cast<T>(wide);
        }
    }
};

template <>
struct Decoder<double> {
    static double decode(const Json& value);
};

// A JSON number that rounds to a finite 32-bit float (the nearest one).
template <>
struct Decoder<float> {
    static float decode(const Json& value);
};

template <>
struct Decoder<bool> {
    static bool decode(const Json& value);
};

template <>
struct Decoder<std::string> {
    static std::string decode(const Json& value);
};

template <>
struct Decoder<Json> {
    static Json decode(const Json& value) { return value; }
};

template <JsonRecord T>
struct Decoder<T> {
    static T decode(const Json& value) { return T::fromJson(value); }
};

namespace detail {
const Json& requireArray(const Json& value);
}

template <typename T>
struct Decoder<std::vector<T>> {
    static std::vector<T> decode(const Json& value) {
        const Json& array = detail::requireArray(value);
        std::vector<T> result;
        result.reserve(array.size());
        for (std::size_t i = 0; i < array.size(); ++i) {
            try {
                result.push_back(json::decode<T>(array[i]));
            } catch (const DecodeError& error) {
                throw error.within("[" + std::to_string(i) + "]");
            }
        }
        return result;
    }
};

template <typename T>
struct Decoder<std::set<T>> {
    static std::set<T> decode(const Json& value) {
        auto items = Decoder<std::vector<T>>::decode(value);
        return std::set<T>(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    }
};

template <typename T>
struct Decoder<std::map<std::string, T>> {
    static std::map<std::string, T> decode(const Json& value) {
        const Json& object = requireObject(value);
        std::map<std::string, T> result;
        for (const auto& [key, item] : object.items()) {
            try {
                result.emplace(key, json::decode<T>(item));
            } catch (const DecodeError& error) {
                throw error.within(key);
            }
        }
        return result;
    }
};

}  // namespace json
}  // namespace vividra
