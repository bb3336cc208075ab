#pragma once
// Enumerations whose cases are stored as fixed texts ("raw values").
//
// An enumeration opts in by specialising RawValues with a table of its cases, in
// declaration order, each with its text:
//
//     template <> struct RawValues<AutomationMode> {
//         static constexpr std::array table{std::pair{AutomationMode::none, std::string_view("none")}, ...};
//     };
//
// It then gets rawValue(value), fromRawValue<Enum>(text) (exact, case-sensitive match),
// allCases<Enum>() and its JSON form: the raw text, and decoding refuses any other text.

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "WallpaperCore/Support/Json.hpp"

namespace vividra {

template <typename Enum>
struct RawValues;

template <typename T>
concept RawRepresentable = std::is_enum_v<T> && requires {
    { RawValues<T>::table.size() } -> std::convertible_to<std::size_t>;
};

// The case's text; empty for a value outside the enumeration.
template <RawRepresentable Enum>
constexpr std::string_view rawValue(Enum value) {
    for (const auto& [item, text] : RawValues<Enum>::table) {
        if (item == value) return text;
    }
    return {};
}

// The case whose text equals `text` exactly, else nullopt.
template <RawRepresentable Enum>
constexpr std::optional<Enum> fromRawValue(std::string_view text) {
    for (const auto& [item, itemText] : RawValues<Enum>::table) {
        if (itemText == text) return item;
    }
    return std::nullopt;
}

// Every case, in declaration order.
template <RawRepresentable Enum>
constexpr auto allCases() {
    constexpr auto& table = RawValues<Enum>::table;
    std::array<Enum, table.size()> cases{};
    for (std::size_t i = 0; i < table.size(); ++i) cases[i] = table[i].first;
    return cases;
}

namespace json {

template <RawRepresentable Enum>
Json rawJson(Enum value) {
    return Json(std::string(rawValue(value)));
}

template <RawRepresentable Enum>
struct Decoder<Enum> {
    static Enum decode(const Json& value) {
        const std::string text = Decoder<std::string>::decode(value);
        if (const auto item = fromRawValue<Enum>(text)) return *item;
        std::string expected;
        for (const auto& entry : RawValues<Enum>::table) {
            expected += expected.empty() ? "" : ", ";
            expected += entry.second;
        }
        throw DecodeError("", "expected one of " + expected + ", found " + value.dump());
    }
};

}  // namespace json
}  // namespace vividra
