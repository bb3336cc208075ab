#pragma once
// Property-list values (Info.plist, the system wallpaper store) as plain C++ values,
// read from XML or binary property lists and written as binary ones through libplist.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vividra::platform::plist {

// Raw bytes (a <data> value).
struct Data {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Data&) const = default;
};

// A moment, in seconds since 2001-01-01 00:00:00 UTC (the property-list epoch).
// libplist keeps whole microseconds.
struct Date {
    double seconds = 0.0;
    bool operator==(const Date&) const = default;
};

// The keyed-archive reference kind of binary lists, carried over unchanged.
struct Uid {
    std::uint64_t value = 0;
    bool operator==(const Uid&) const = default;
};

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

// One value of any property-list kind. Integers are signed 64-bit (negative ones are
// stored in two's complement, as binary lists do).
class Value {
public:
    using Storage = std::variant<std::string, bool, std::int64_t, double, Date, Data, Uid, Array, Dictionary>;

    Value() : storage_(Dictionary{}) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(bool value) : storage_(value) {}
    Value(std::int64_t value) : storage_(value) {}
    Value(int value) : storage_(std::int64_t{value}) {}
    Value(double value) : storage_(value) {}
    Value(Date value) : storage_(value) {}
    Value(Data value) : storage_(std::move(value)) {}
    Value(Uid value) : storage_(value) {}
    Value(Array items) : storage_(std::move(items)) {}
    Value(Dictionary entries) : storage_(std::move(entries)) {}

    // The value when it has the kind T, else nullptr.
    template <typename T>
    const T* as() const {
        return std::get_if<T>(&storage_);
    }
    template <typename T>
    T* as() {
        return std::get_if<T>(&storage_);
    }
    template <typename T>
    bool is() const {
        return std::holds_alternative<T>(storage_);
    }

    const Storage& storage() const { return storage_; }

    friend bool operator==(const Value& a, const Value& b);

private:
    Storage storage_;
};

// The entry `key` of a dictionary when it exists and has the kind T, else nullptr.
template <typename T>
const T* find(const Dictionary& dictionary, std::string_view key) {
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : it->second.as<T>();
}

// Whether every value of the dictionary is a dictionary.
bool isDictionaryOfDictionaries(const Dictionary& dictionary);
// The entry `key` when it is a dictionary of dictionaries, else nullptr.
const Dictionary* findDictionaryOfDictionaries(const Dictionary& dictionary, std::string_view key);

// A property list that cannot be read: not a property list, too large, too deeply
// nested, or holding a dictionary key that no property list may hold.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that cannot be written (a date outside libplist's range).
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Limits of reading: larger inputs are refused unread, deeper nesting is refused.
inline constexpr std::size_t maximumBytes = 64u << 20;
inline constexpr std::size_t maximumDepth = 64;

// Reads an XML or binary property list. Throws ParseError.
Value parse(std::string_view bytes);
// Reads a property list whose top is a dictionary; nullopt for anything else,
// unreadable input included.
std::optional<Dictionary> parseDictionary(std::string_view bytes);
// The binary form. Throws WriteError.
std::string writeBinary(const Value& value);

}  // namespace vividra::platform::plist
