/*
 * Turns property-list bytes, binary or XML, into a Value tree and writes a Value tree back out as
 * binary, with libplist doing the actual encoding. `parse` first refuses empty or oversized input.
 * It then walks the raw bytes to refuse nesting deeper than maximumDepth and dictionary keys
 * holding NUL, hands the bytes to libplist, and converts the resulting tree with `fromNode`, which
 * checks depth and UTF-8 again. `writeBinary` builds a libplist tree with `toNode`, which refuses
 * NUL, non-UTF-8 text, out-of-range dates and excess depth, and then serializes it. Every libplist
 * tree is owned by a Node so that it is freed on every exit, thrown errors included.
 */
#include "Platform/PropertyList/PropertyList.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <plist/plist.h>

namespace vividra::platform::plist {

namespace {

// A Node frees its whole libplist tree; a child handed to a parent with release() is freed along
// with that parent instead.
struct NodeDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeDeleter>;

// libplist hands out dictionary iterators and keys allocated with malloc, so they are returned
// with free.
struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

// ---- checks made before libplist sees the bytes --------------------------------------
// libplist 2.2 recurses once per nesting level (a deep list exhausts the stack, a deep
// binary list takes minutes) and cuts dictionary keys at a NUL byte. Inputs that would
// do either are refused here.

std::uint64_t bigEndian(std::string_view bytes, std::size_t offset, std::size_t size) {
    // Reads `size` bytes with the most significant first, so 0x01 0x02 gives 258; the caller must
    // keep the range inside `bytes`.
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[offset + i]);
    return value;
}

[[noreturn]] void tooDeep() { throw ParseError("The property list is nested too deeply."); }

// The binary form: walks the object graph level by level from the top object; a level
// beyond maximumDepth (a cycle included) or a key holding NUL is refused. Anything the
// walk cannot follow is left to libplist, which refuses it.
void checkBinary(std::string_view bytes) {
    // The last 32 bytes are the trailer: byte 6 holds the offset-entry size, byte 7 the reference
    // size, then come the object count, the top object and the start of the offset table, eight
    // bytes each.
    constexpr std::size_t kTrailer = 32;
    // With fewer than 8 header bytes plus the trailer there is nothing to walk, and libplist
    // decides what to do with the input.
    if (bytes.size() < 8 + kTrailer) return;
    const std::size_t trailer = bytes.size() - kTrailer;
    const std::size_t offsetSize = static_cast<std::uint8_t>(bytes[trailer + 6]);
    const std::size_t referenceSize = static_cast<std::uint8_t>(bytes[trailer + 7]);
    const std::uint64_t objects = bigEndian(bytes, trailer + 8, 8);
    const std::uint64_t top = bigEndian(bytes, trailer + 16, 8);
    const std::uint64_t table = bigEndian(bytes, trailer + 24, 8);
    if (offsetSize == 0 || offsetSize > 8 || referenceSize == 0 || referenceSize > 8) return;
    // The object count is checked by division, which cannot overflow, so that every offset-table
    // entry ends before the trailer.
    if (objects == 0 || top >= objects || table >= trailer || objects > (trailer - table) / offsetSize) return;

    const auto offsetOf = [&](std::uint64_t object) -> std::optional<std::size_t> {
        // The check above keeps this read inside the table; an offset must fall after the 8-byte
        // header and before the table.
        const std::uint64_t offset = bigEndian(bytes, static_cast<std::size_t>(table + object * offsetSize), offsetSize);
        if (offset < 8 || offset >= table) return std::nullopt;
        return static_cast<std::size_t>(offset);
    };
    // The count of a container or string object and where its content starts.
    const auto countOf = [&](std::size_t offset) -> std::optional<std::pair<std::uint64_t, std::size_t>> {
        // A low nibble of 0xF means the count follows as an integer object whose marker 0x1n gives
        // 2^n bytes. For example, 0xAF 0x10 0x20 is an array of 32 references whose content starts
        // three bytes in.
        const std::uint8_t marker = static_cast<std::uint8_t>(bytes[offset]);
        if ((marker & 0x0F) != 0x0F) return std::pair<std::uint64_t, std::size_t>{marker & 0x0F, offset + 1};
        if (offset + 2 > table) return std::nullopt;
        const std::uint8_t sizeMarker = static_cast<std::uint8_t>(bytes[offset + 1]);
        if ((sizeMarker & 0xF0) != 0x10 || (sizeMarker & 0x0F) > 3) return std::nullopt;
        const std::size_t size = std::size_t{1} << (sizeMarker & 0x0F);
        if (offset + 2 + size > table) return std::nullopt;
        return std::pair<std::uint64_t, std::size_t>{bigEndian(bytes, offset + 2, size), offset + 2 + size};
    };
    // Kind 5 is an 8-bit string, whose count is in bytes, and kind 6 is UTF-16, whose count is in
    // two-byte units, hence the doubling; a UTF-16 NUL is a zero pair at an even position.
    const auto keyHoldsNul = [&](std::uint64_t object) {
        const auto offset = offsetOf(object);
        if (!offset) return false;
        const std::uint8_t kind = static_cast<std::uint8_t>(bytes[*offset]) >> 4;
        if (kind != 0x5 && kind != 0x6) return false;
        const auto count = countOf(*offset);
        if (!count) return false;
        const std::uint64_t length = kind == 0x5 ? count->first : count->first * 2;
        if (length > table - count->second) return false;
        const std::string_view text = bytes.substr(count->second, static_cast<std::size_t>(length));
        if (kind == 0x5) return text.find('\0') != std::string_view::npos;
        for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
            if (text[i] == '\0' && text[i + 1] == '\0') return true;
        }
        return false;
    };

    // The walk is breadth-first. Because `seen` is cleared on each level, an object reached twice
    // within a level is queued once, but a cycle re-enters it on every level until the depth limit
    // throws.
    std::vector<std::uint64_t> level{top};
    std::vector<bool> seen(static_cast<std::size_t>(objects));
    for (std::size_t depth = 0; !level.empty(); ++depth) {
        if (depth > maximumDepth) tooDeep();
        std::vector<std::uint64_t> next;
        std::fill(seen.begin(), seen.end(), false);
        for (const std::uint64_t object : level) {
            const auto offset = offsetOf(object);
            if (!offset) continue;
            const std::uint8_t kind = static_cast<std::uint8_t>(bytes[*offset]) >> 4;
            // Only arrays (0xA), sets (0xC) and dictionaries (0xD) hold references; a dictionary
            // holds its count of key references followed by as many value references.
            if (kind != 0xA && kind != 0xC && kind != 0xD) continue;
            const auto count = countOf(*offset);
            if (!count) continue;
            const std::uint64_t references = kind == 0xD ? count->first * 2 : count->first;
            // An object whose references would run past the offset table is skipped, as is any
            // child index out of range below.
            if (references > (table - count->second) / referenceSize) continue;
            for (std::uint64_t i = 0; i < references; ++i) {
                const std::uint64_t child =
                    bigEndian(bytes, static_cast<std::size_t>(count->second + i * referenceSize), referenceSize);
                if (child >= objects) continue;
                // The first `count` references of a dictionary are its keys.
                if (kind == 0xD && i < count->first && keyHoldsNul(child)) {
                    throw ParseError("The property list holds a dictionary key with a NUL character.");
                }
                if (!seen[static_cast<std::size_t>(child)]) {
                    seen[static_cast<std::size_t>(child)] = true;
                    next.push_back(child);
                }
            }
        }
        level = std::move(next);
    }
}

// The XML form: the nesting of <array> and <dict> elements, passing over comments,
// character data, processing instructions and the document type.
void checkXml(std::string_view text) {
    std::size_t depth = 0;
    // skipTo returns the index just past the closing marker, or the text's end when there is none;
    // the callers subtract 1 because the loop searches again from at + 1.
    const auto skipTo = [&](std::size_t from, std::string_view end) {
        const std::size_t found = text.find(end, from);
        return found == std::string_view::npos ? text.size() : found + end.size();
    };
    const auto opens = [&](std::size_t at, std::string_view name) {
        // The name must be followed by '>', whitespace or '/', so "<dict>" opens a dictionary but
        // "<dictionary>" does not.
        if (text.compare(at + 1, name.size(), name) != 0) return false;
        const std::size_t after = at + 1 + name.size();
        return after < text.size() && (text[after] == '>' || text[after] == ' ' || text[after] == '\t' ||
                                       text[after] == '\n' || text[after] == '\r' || text[after] == '/');
    };
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<!--")) {
            at = skipTo(at + 4, "-->") - 1;
        } else if (rest.starts_with("<![CDATA[")) {
            at = skipTo(at + 9, "]]>") - 1;
        } else if (rest.starts_with("<?")) {
            at = skipTo(at + 2, "?>") - 1;
        } else if (rest.starts_with("<!")) {
            // A document type with an internal subset, as in "<!DOCTYPE x [ ... ]>", is skipped
            // past its ']' before its closing '>'.
            const std::size_t bracket = text.find_first_of("[>", at);
            at = (bracket != std::string_view::npos && text[bracket] == '[' ? skipTo(skipTo(bracket, "]"), ">")
                                                                             : skipTo(at, ">")) - 1;
        } else if (rest.starts_with("</array") || rest.starts_with("</dict")) {
            // Stray closing tags never take the depth below zero.
            if (depth > 0) --depth;
        } else if (opens(at, "array") || opens(at, "dict")) {
            const std::size_t close = text.find('>', at);
            // A self-closing element such as "<array/>" nests nothing, so it does not count.
            const bool empty = close != std::string_view::npos && close > at && text[close - 1] == '/';
            if (!empty && ++depth > maximumDepth) tooDeep();
        }
    }
}

// Whether `text` is well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing beyond U+10FFFF. libplist keeps the bytes of a
// binary list's 8-bit strings as they stand and writes every non-ASCII text as UTF-16
// converted from UTF-8; a text that is not UTF-8 would come out as a list that no
// reader accepts, so such texts are refused on the way in and on the way out.
bool isUtf8(std::string_view text) {
    // For example, C3 A9 is accepted; C0 80 is refused because its lead byte is below C2, and ED
    // A0 80 is refused because it encodes a surrogate.
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused.
        if (text.size() - i < length) return false;
        // Only the second byte has a narrowed range; every later byte must lie in 80 to BF.
        const auto second = static_cast<std::uint8_t>(text[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if (next < 0x80 || next > 0xBF) return false;
        }
        i += length;
    }
    return true;
}

constexpr const char* notUtf8Text = "The property list holds a text that is not UTF-8.";

Value fromNode(plist_t node, std::size_t depth) {
    // This guard still applies after the checks on the raw bytes, because those checks leave
    // anything they cannot follow to libplist.
    if (depth > maximumDepth) throw ParseError("The property list is nested too deeply.");
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            // The length is passed explicitly, so any NUL bytes inside the string are kept.
            std::string value = text == nullptr ? std::string() : std::string(text, length);
            if (!isUtf8(value)) throw ParseError(notUtf8Text);
            return Value(std::move(value));
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return Value(value != 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The cast keeps all 64 bits, so a negative integer written by toNode, which casts the
            // other way, reads back as the same value.
            return Value(static_cast<std::int64_t>(value));
        }
        case PLIST_REAL: {
            double value = 0.0;
            plist_get_real_val(node, &value);
            return Value(value);
        }
        case PLIST_DATE: {
            std::int32_t seconds = 0;
            std::int32_t microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            // For example, 10 seconds and 500000 microseconds give 10.5.
            return Value(Date{static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6});
        }
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            Data data;
            if (bytes != nullptr) data.bytes.assign(bytes, bytes + length);
            return Value(std::move(data));
        }
        case PLIST_UID: {
            std::uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return Value(Uid{value});
        }
        case PLIST_ARRAY: {
            Array items;
            const std::uint32_t size = plist_array_get_size(node);
            items.reserve(size);
            for (std::uint32_t i = 0; i < size; ++i) {
                plist_t item = plist_array_get_item(node, i);
                if (item == nullptr) throw ParseError("The property list holds an empty array slot.");
                items.push_back(fromNode(item, depth + 1));
            }
            return Value(std::move(items));
        }
        case PLIST_DICT: {
            Dictionary entries;
            plist_dict_iter rawIterator = nullptr;
            plist_dict_new_iter(node, &rawIterator);
            // The iterator is freed when this scope ends, even if a nested conversion throws.
            const std::unique_ptr<void, MallocDeleter> iterator(rawIterator);
            for (;;) {
                char* rawKey = nullptr;
                plist_t item = nullptr;
                // The key is taken into ownership before the end test, so the final call's key is
                // freed as well.
                plist_dict_next_item(node, rawIterator, &rawKey, &item);
                const std::unique_ptr<char, MallocDeleter> key(rawKey);
                if (item == nullptr) break;
                if (key == nullptr) throw ParseError("The property list holds a dictionary entry without a key.");
                if (!isUtf8(key.get())) throw ParseError(notUtf8Text);
                // When a key appears twice, the later entry replaces the earlier one.
                entries.insert_or_assign(std::string(key.get()), fromNode(item, depth + 1));
            }
            return Value(std::move(entries));
        }
        default:
            throw ParseError("The property list holds a value of an unknown kind.");
    }
}

Node toNode(const Value& value, std::size_t depth) {
    // The same limit as fromNode applies, so whatever is written here can be read back.
    if (depth > maximumDepth) throw WriteError("The property list is nested too deeply.");
    return std::visit(
        [depth](const auto& item) -> Node {
            using T = std::decay_t<decltype(item)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // plist_new_string takes a C string: a text holding NUL would be cut short.
                if (item.find('\0') != std::string::npos) throw WriteError("A property-list text holds NUL.");
                if (!isUtf8(item)) throw WriteError(notUtf8Text);
                return Node(plist_new_string(item.c_str()));
            } else if constexpr (std::is_same_v<T, bool>) {
                return Node(plist_new_bool(item ? 1 : 0));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return Node(plist_new_uint(static_cast<std::uint64_t>(item)));
            } else if constexpr (std::is_same_v<T, double>) {
                return Node(plist_new_real(item));
            } else if constexpr (std::is_same_v<T, Date>) {
                // The fraction is rounded to microseconds and can carry: 10.9999996 becomes 11 s
                // and 0 µs. A negative time such as -1.25 becomes -2 s plus 750000 µs, and NaN
                // fails the finiteness check below.
                const double whole = std::floor(item.seconds);
                double fraction = std::round((item.seconds - whole) * 1e6);
                double seconds = whole;
                if (fraction >= 1e6) {
                    seconds += 1.0;
                    fraction -= 1e6;
                }
                if (!std::isfinite(seconds) || seconds < std::numeric_limits<std::int32_t>::min() ||
                    seconds > std::numeric_limits<std::int32_t>::max()) {
                    throw WriteError("A property-list date is out of range.");
                }
                return Node(plist_new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(fraction)));
            } else if constexpr (std::is_same_v<T, Data>) {
                return Node(plist_new_data(reinterpret_cast<const char*>(item.bytes.data()), item.bytes.size()));
            } else if constexpr (std::is_same_v<T, Uid>) {
                return Node(plist_new_uid(item.value));
            } else if constexpr (std::is_same_v<T, Array>) {
                Node array(plist_new_array());
                // Each child is released into the array as soon as it is appended; if a later
                // child throws, the array's Node frees the children already added.
                for (const Value& element : item) plist_array_append_item(array.get(), toNode(element, depth + 1).release());
                return array;
            } else {
                Node dictionary(plist_new_dict());
                for (const auto& [key, element] : item) {
                    if (key.find('\0') != std::string::npos) throw WriteError("A property-list key holds NUL.");
                    if (!isUtf8(key)) throw WriteError(notUtf8Text);
                    // The dictionary takes ownership of the released child, so a throw partway
                    // through frees everything already inserted.
                    plist_dict_set_item(dictionary.get(), key.c_str(), toNode(element, depth + 1).release());
                }
                return dictionary;
            }
        },
        value.storage());
}

}  // namespace

// Values are equal only when they hold the same alternative with equal contents.
bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

// An empty dictionary qualifies.
bool isDictionaryOfDictionaries(const Dictionary& dictionary) {
    for (const auto& [key, value] : dictionary) {
        if (!value.is<Dictionary>()) return false;
    }
    return true;
}

// Gives null when the key has no dictionary or when any entry of that dictionary is not itself a
// dictionary.
const Dictionary* findDictionaryOfDictionaries(const Dictionary& dictionary, std::string_view key) {
    const Dictionary* found = find<Dictionary>(dictionary, key);
    return found != nullptr && isDictionaryOfDictionaries(*found) ? found : nullptr;
}

Value parse(std::string_view bytes) {
    if (bytes.empty()) throw ParseError("The property list is empty.");
    if (bytes.size() > maximumBytes) throw ParseError("The property list is too large.");
    // Anything without the binary magic gets the XML check, which only counts tags and does no
    // harm to other input.
    if (bytes.starts_with("bplist00")) {
        checkBinary(bytes);
    } else {
        checkXml(bytes);
    }
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    // The tree is owned before the null test and before conversion, so it is freed even when
    // fromNode throws.
    const Node root(parsed);
    if (parsed == nullptr) throw ParseError("The data is not a property list.");
    return fromNode(parsed, 0);
}

std::optional<Dictionary> parseDictionary(std::string_view bytes) {
    try {
        Value value = parse(bytes);
        // A top-level value that is not a dictionary gives nullopt just as a parse error does;
        // exceptions other than ParseError still propagate.
        if (Dictionary* dictionary = value.as<Dictionary>()) return std::move(*dictionary);
    } catch (const ParseError&) {
    }
    return std::nullopt;
}

std::string writeBinary(const Value& value) {
    const Node root = toNode(value, 0);
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(root.get(), &raw, &length);
    // When libplist produces no buffer, a WriteError is thrown, and the tree is still freed
    // through root.
    if (raw == nullptr) throw WriteError("The property list could not be written.");
    std::string bytes(raw, length);
    // The bytes are copied out first, because libplist's buffer must go back through its own free
    // function.
    plist_to_bin_free(raw);
    return bytes;
}

}  // namespace vividra::platform::plist
