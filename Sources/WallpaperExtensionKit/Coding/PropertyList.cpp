// Property-list trees over the kit's values: writing and reading keyed containers.
#include "WallpaperExtensionKit/Coding/PropertyList.hpp"

#include <utility>

#include "WallpaperExtensionKit/Values/ValueCodec.hpp"

namespace vividra::kit {
namespace {

// The platform's texts for the coding errors.
constexpr std::string_view cannotWrite = "The data couldn’t be written because it isn’t in the correct format.";
constexpr std::string_view missing = "The data couldn’t be read because it is missing.";
constexpr std::string_view wrongFormat = "The data couldn’t be read because it isn’t in the correct format.";

// Coding paths join keys with dots, and an empty path gives the bare key: key "name" at the top
// stays "name", under path "settings" it becomes "settings.name".
std::string joined(std::string_view path, std::string_view key) {
    if (path.empty()) return std::string(key);
    return std::string(path) + "." + std::string(key);
}

}  // namespace

// `what()` is always the cannot-write text; the path and the debug description are kept apart for
// callers that want the detail.
EncodingError::EncodingError(std::string codingPath, std::string debugDescription)
    : std::runtime_error(std::string(cannotWrite)),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

// Only keyNotFound gets the missing text; typeMismatch and dataCorrupted both get the wrong-format
// text.
DecodingError::DecodingError(Reason reason, std::string codingPath, std::string debugDescription)
    : std::runtime_error(std::string(reason == Reason::keyNotFound ? missing : wrongFormat)),
      reason_(reason),
      codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

// `codingPath` is used only in the error; nothing is built when the text is rejected.
Value propertyList::text(std::string_view text, std::string_view codingPath) {
    if (!valueCodec::isWellFormedUtf8(text)) {
        throw EncodingError(std::string(codingPath), "A text is not well-formed UTF-8.");
    }
    return Value::text(std::string(text));
}

Value propertyList::emptyContainer() {
    return Value::dictionary({});
}

// Keys are appended without a duplicate check; a key put twice yields two entries, and a reader's
// `find` returns the first.
void KeyedWriter::put(std::string_view key, Value value) {
    entries_.push_back({Value::text(std::string(key)), std::move(value)});
}

// The key alone is passed as the coding path, so a rejected text reports just its key, not where
// the container lies.
void KeyedWriter::putText(std::string_view key, std::string_view text) {
    put(key, propertyList::text(text, key));
}

// Rvalue-qualified: the entries are moved out, so the writer is spent after this call.
Value KeyedWriter::finish() && {
    return Value::dictionary(std::move(entries_));
}

// `entries_` points into `value`, so `value` must outlive this reader and every nested reader.
// Every key is checked here so that `find` can dereference `asText()` without testing it.
KeyedReader::KeyedReader(const Value& value, std::string path) : entries_(value.asDictionary()), path_(std::move(path)) {
    if (!entries_) {
        throw DecodingError(DecodingError::Reason::typeMismatch, path_,
                            "Expected a keyed container but found " + std::string(kindName(value.kind())) + ".");
    }
    for (const DictionaryEntry& entry : *entries_) {
        if (!entry.key->asText()) {
            throw DecodingError(DecodingError::Reason::typeMismatch, path_, "A keyed container has a key that is not a text.");
        }
    }
}

// Linear scan with exact, case-sensitive comparison; the first matching entry wins.
const Value* KeyedReader::find(std::string_view key) const {
    for (const DictionaryEntry& entry : *entries_) {
        if (*entry.key->asText() == key) return &entry.value.get();
    }
    return nullptr;
}

// A missing key is reported at the container's path, with the key named in the description; type
// mismatches use the key's own path instead.
const Value& KeyedReader::require(std::string_view key) const {
    if (const Value* value = find(key)) return *value;
    throw DecodingError(DecodingError::Reason::keyNotFound, path_,
                        "No value associated with key \"" + std::string(key) + "\".");
}

void KeyedReader::typeMismatch(std::string_view key, std::string_view expected) const {
    throw DecodingError(DecodingError::Reason::typeMismatch, pathOf(key),
                        "Expected " + std::string(expected) + " under \"" + std::string(key) + "\".");
}

std::string KeyedReader::text(std::string_view key) const {
    return propertyList::textOf(require(key), pathOf(key));
}

// `typeMismatch` never returns, so `*value` is reached only when the value is a signed 64-bit
// integer.
std::int64_t KeyedReader::integer(std::string_view key) const {
    const auto value = require(key).asSigned64();
    if (!value) typeMismatch(key, "an integer");
    return *value;
}

bool KeyedReader::boolean(std::string_view key) const {
    const auto value = require(key).asBoolean();
    if (!value) typeMismatch(key, "a Boolean");
    return *value;
}

// Returns a copy of the bytes, unlike `list`, which returns a reference into the tree.
Bytes KeyedReader::bytes(std::string_view key) const {
    const Bytes* value = require(key).asBytes();
    if (!value) typeMismatch(key, "bytes");
    return *value;
}

Url KeyedReader::url(std::string_view key) const {
    return propertyList::urlOf(require(key), pathOf(key));
}

const List& KeyedReader::list(std::string_view key) const {
    const List* value = require(key).asList();
    if (!value) typeMismatch(key, "a list");
    return *value;
}

// The nested reader's path extends this one's, so errors deeper down name the full dotted path.
KeyedReader KeyedReader::nested(std::string_view key) const {
    return KeyedReader(require(key), pathOf(key));
}

// Absence gives nullopt, but a value present with the wrong kind still throws typeMismatch.
std::optional<std::string> KeyedReader::optionalText(std::string_view key) const {
    if (!contains(key)) return std::nullopt;
    return text(key);
}

std::optional<bool> KeyedReader::optionalBoolean(std::string_view key) const {
    if (!contains(key)) return std::nullopt;
    return boolean(key);
}

std::optional<Bytes> KeyedReader::optionalBytes(std::string_view key) const {
    if (!contains(key)) return std::nullopt;
    return bytes(key);
}

std::string KeyedReader::pathOf(std::string_view key) const {
    return joined(path_, key);
}

// Key "items" and index 2 under path "settings" give "settings.items[2]".
std::string KeyedReader::pathOf(std::string_view key, std::size_t index) const {
    return pathOf(key) + "[" + std::to_string(index) + "]";
}

// Unlike the keyed readers, the caller supplies the whole path, as list items have no key of their
// own.
std::string propertyList::textOf(const Value& value, std::string_view path) {
    const std::string* text = value.asText();
    if (!text) {
        throw DecodingError(DecodingError::Reason::typeMismatch, std::string(path),
                            "Expected a text but found " + std::string(kindName(value.kind())) + ".");
    }
    return *text;
}

Url propertyList::urlOf(const Value& value, std::string_view path) {
    const Url* url = value.asUrl();
    if (!url) {
        throw DecodingError(DecodingError::Reason::typeMismatch, std::string(path),
                            "Expected a URL but found " + std::string(kindName(value.kind())) + ".");
    }
    return *url;
}

}  // namespace vividra::kit
