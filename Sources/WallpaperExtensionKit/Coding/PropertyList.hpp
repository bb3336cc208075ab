#pragma once
// Property-list trees over the kit's values, as coded values are written and read: keyed
// containers (dictionaries with text keys, in writing order), lists, texts, integers,
// Booleans, bytes and URLs; the errors of the property-list encoder and decoder.
//
// A type writes itself with `KeyedWriter` and reads itself with `KeyedReader`; the keys of
// a type form a `KeySet`. Reading is strict about kinds (an integer is a signed 64-bit
// number, a key is matched exactly, letter case included) and ignores keys it is not
// asked for.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::kit {

// The property-list encoder's failure: a value it cannot write (a text that is not
// well-formed UTF-8). `what()` is the platform's description of the failure.
class EncodingError : public std::runtime_error {
public:
    EncodingError(std::string codingPath, std::string debugDescription);
    const std::string& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    std::string codingPath_;
    std::string debugDescription_;
};

// The property-list decoder's failure: a key that must be present is missing, or a value
// is not of the kind expected. `what()` is the platform's description of the failure.
class DecodingError : public std::runtime_error {
public:
    enum class Reason { keyNotFound, typeMismatch, dataCorrupted };
    DecodingError(Reason reason, std::string codingPath, std::string debugDescription);
    Reason reason() const { return reason_; }
    const std::string& codingPath() const { return codingPath_; }
    const std::string& debugDescription() const { return debugDescription_; }

private:
    Reason reason_;
    std::string codingPath_;
    std::string debugDescription_;
};

// The keys of one type, in declared order. A key is text only: it has no integer form,
// so no key is made from an integer; a text makes the key whose text is exactly equal.
template <std::size_t N>
struct KeySet {
    std::array<std::string_view, N> keys;

    constexpr std::string_view operator[](std::size_t index) const { return keys[index]; }
    constexpr std::optional<std::size_t> fromText(std::string_view text) const {
        for (std::size_t index = 0; index < N; ++index) {
            if (keys[index] == text) return index;
        }
        return std::nullopt;
    }
    static constexpr std::optional<std::size_t> fromInt(int) { return std::nullopt; }
};

template <typename... Keys>
constexpr auto keySet(Keys... keys) {
    return KeySet<sizeof...(Keys)>{{std::string_view(keys)...}};
}

namespace propertyList {

// A text value; throws EncodingError (at `codingPath`) when it is not well-formed UTF-8.
Value text(std::string_view text, std::string_view codingPath = {});
// An empty keyed container, {}.
Value emptyContainer();

}  // namespace propertyList

// Writes one keyed container: entries in the order they are put, text keys.
class KeyedWriter {
public:
    void put(std::string_view key, Value value);
    void putText(std::string_view key, std::string_view text);
    void putInteger(std::string_view key, std::int64_t value) { put(key, Value::signed64(value)); }
    void putBoolean(std::string_view key, bool value) { put(key, Value::boolean(value)); }
    void putBytes(std::string_view key, Bytes value) { put(key, Value::bytes(std::move(value))); }
    void putUrl(std::string_view key, Url value) { put(key, Value::url(std::move(value))); }
    // Only when present: an absent value leaves its key out.
    void putIfPresent(std::string_view key, const std::optional<Value>& value) {
        if (value) put(key, *value);
    }
    Value finish() &&;

private:
    Dictionary entries_;
};

// Reads one keyed container. Throws DecodingError (typeMismatch) when the value is not
// a dictionary with text keys. `path` names where the container lies, for messages.
class KeyedReader {
public:
    explicit KeyedReader(const Value& value, std::string path = {});

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The value under `key`; throws keyNotFound when it is missing.
    const Value& require(std::string_view key) const;
    // The value under `key`, or nullptr.
    const Value* find(std::string_view key) const;

    std::string text(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    bool boolean(std::string_view key) const;
    Bytes bytes(std::string_view key) const;
    Url url(std::string_view key) const;
    const List& list(std::string_view key) const;
    KeyedReader nested(std::string_view key) const;

    std::optional<std::string> optionalText(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::optional<Bytes> optionalBytes(std::string_view key) const;

    // The path of the value under `key`, and of item `index` of the list under `key`.
    std::string pathOf(std::string_view key) const;
    std::string pathOf(std::string_view key, std::size_t index) const;
    const std::string& path() const { return path_; }

    [[noreturn]] void typeMismatch(std::string_view key, std::string_view expected) const;

private:
    const Dictionary* entries_;
    std::string path_;
};

namespace propertyList {

// A text, URL or list read as a whole value (an item of a list); throws typeMismatch.
std::string textOf(const Value& value, std::string_view path);
Url urlOf(const Value& value, std::string_view path);

}  // namespace propertyList

}  // namespace vividra::kit
