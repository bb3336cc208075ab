/*
 * Turns a value tree into little-endian bytes plus a side list of open descriptors, and reads such
 * bytes back under the same `CodecLimits`. `Writer` walks the tree depth first: one tag byte per
 * value, then that kind's payload, counting values, depth and output bytes as it goes, and putting
 * each descriptor in the output's list where the bytes refer to it by index. `Reader` follows the
 * same layout over a span with a moving position. It refuses any count that cannot fit in the
 * bytes left, or that would pass the value bound once added to the values already read and those
 * promised by open containers. Both sides throw `TransportError`: malformed for a bad shape,
 * limitExceeded beyond a bound.
 */
#include "WallpaperExtensionKit/Values/ValueCodec.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include <fmt/format.h>

namespace vividra::kit::valueCodec {

namespace {

// Every format fault ends here; being noreturn lets its callers fall off a branch without
// producing a value.
[[noreturn]] void malformed(const std::string& what) {
    throw TransportError(TransportError::Reason::malformed, "malformed value: " + what);
}

[[noreturn]] void beyond(const std::string& what) {
    throw TransportError(TransportError::Reason::limitExceeded, "value beyond limits: " + what);
}

// Made for one `encode` call; it holds the limits by reference, so they must outlive it.
class Writer {
public:
    explicit Writer(const CodecLimits& limits) : limits_(limits) {}

    // Callable only on an rvalue: the output is moved out, and the writer is not to be used
    // afterwards.
    EncodedValue finish() && { return std::move(out_); }

    // The value is counted before the depth is checked. The root is at depth 0 and each child at
    // depth + 1, so with maximumDepth 64 a value at depth 64 is written and one at depth 65 is
    // refused.
    void value(const Value& value, std::size_t depth) {
        if (++values_ > limits_.maximumValues) beyond("more than " + std::to_string(limits_.maximumValues) + " values");
        if (depth > limits_.maximumDepth) beyond("nested deeper than " + std::to_string(limits_.maximumDepth));
        // The tag is the variant index, which is also the order of `Value::Kind`.
        byte(static_cast<std::uint8_t>(value.kind()));
        switch (value.kind()) {
            case Value::Kind::boolean: byte(*value.asBoolean() ? 1 : 0); break;
            case Value::Kind::unsigned32: fixed(*value.asUnsigned32()); break;
            // The cast keeps the two's-complement bits: -1 is written as eight 0xFF bytes and read
            // back as -1.
            case Value::Kind::signed64: fixed(static_cast<std::uint64_t>(*value.asSigned64())); break;
            // Copying the bit pattern keeps -0.0, infinities and NaN payloads exactly.
            case Value::Kind::real: fixed(std::bit_cast<std::uint64_t>(*value.asReal())); break;
            case Value::Kind::size:
                fixed(std::bit_cast<std::uint64_t>(value.asSize()->width));
                fixed(std::bit_cast<std::uint64_t>(value.asSize()->height));
                break;
            case Value::Kind::text: string(*value.asText()); break;
            case Value::Kind::bytes:
                count(value.asBytes()->size());
                raw(value.asBytes()->data(), value.asBytes()->size());
                break;
            case Value::Kind::url: string(value.asUrl()->text); break;
            // A UUID has no length prefix: it is always exactly 16 bytes.
            case Value::Kind::uuid: raw(value.asUuid()->bytes.data(), value.asUuid()->bytes.size()); break;
            case Value::Kind::list:
                count(value.asList()->size());
                for (const Value& item : *value.asList()) this->value(item, depth + 1);
                break;
            case Value::Kind::dictionary:
                count(value.asDictionary()->size());
                // Entries are written in stored order, key before value; duplicate keys are not
                // checked and go out as they are.
                for (const DictionaryEntry& entry : *value.asDictionary()) {
                    this->value(*entry.key, depth + 1);
                    this->value(*entry.value, depth + 1);
                }
                break;
            case Value::Kind::enumeration: {
                const Enumeration& enumeration = *value.asEnumeration();
                string(enumeration.caseName);
                byte(enumeration.payload ? 1 : 0);
                if (enumeration.payload) this->value(**enumeration.payload, depth + 1);
                break;
            }
            case Value::Kind::optional: {
                const Optional& optional = *value.asOptional();
                byte(optional.wrapped ? 1 : 0);
                if (optional.wrapped) this->value(**optional.wrapped, depth + 1);
                break;
            }
            case Value::Kind::error: {
                const Error& error = *value.asError();
                string(error.domain);
                fixed(static_cast<std::uint64_t>(error.code));
                byte(error.localizedDescription ? 1 : 0);
                if (error.localizedDescription) string(*error.localizedDescription);
                break;
            }
            case Value::Kind::object: {
                const Object& object = *value.asObject();
                byte(static_cast<std::uint8_t>(object.style));
                string(object.className);
                string(object.description);
                count(object.fields.size());
                for (const Field& field : object.fields) {
                    byte(field.label ? 1 : 0);
                    if (field.label) string(*field.label);
                    this->value(*field.value, depth + 1);
                }
                break;
            }
            case Value::Kind::descriptor: {
                const Descriptor& descriptor = *value.asDescriptor();
                // `Descriptor::get` gives -1 when no file is held.
                if (descriptor.get() < 0) malformed("a descriptor without an open file");
                // Checked before the push, so the list never holds more than maximumDescriptors.
                // The same open file met twice in the tree takes two indices.
                if (out_.descriptors.size() >= limits_.maximumDescriptors) {
                    beyond("more than " + std::to_string(limits_.maximumDescriptors) + " descriptors");
                }
                // The index is the descriptor's position in `out_.descriptors`, which is the order
                // it was met in the walk.
                fixed(static_cast<std::uint32_t>(out_.descriptors.size()));
                out_.descriptors.push_back(descriptor);
                break;
            }
        }
    }

private:
    // Written as a subtraction so that the current size plus `size` cannot wrap. With a bound of
    // 16 MiB and 16 MiB − 3 bytes already written, a 4-byte field is refused. The second test
    // keeps the subtraction itself from wrapping.
    void grow(std::size_t size) {
        if (size > limits_.maximumBytes - out_.bytes.size() || out_.bytes.size() > limits_.maximumBytes) {
            beyond("more than " + std::to_string(limits_.maximumBytes) + " bytes");
        }
    }
    void byte(std::uint8_t value) {
        grow(1);
        out_.bytes.push_back(value);
    }
    void raw(const std::uint8_t* data, std::size_t size) {
        grow(size);
        out_.bytes.insert(out_.bytes.end(), data, data + size);
    }
    template <typename Integer>
    void fixed(Integer value) {
        std::uint8_t buffer[sizeof(Integer)];
        // Byte i holds bits 8i to 8i+7, so 0x01020304 is written as 04 03 02 01.
        for (std::size_t i = 0; i < sizeof(Integer); ++i) buffer[i] = static_cast<std::uint8_t>(value >> (8 * i));
        raw(buffer, sizeof(Integer));
    }
    void count(std::size_t size) {
        // Lengths and counts go out as 32 bits, so a larger `size_t` is refused rather than
        // truncated.
        if (size > std::numeric_limits<std::uint32_t>::max()) beyond("a length above 32 bits");
        fixed(static_cast<std::uint32_t>(size));
    }
    void string(const std::string& text) {
        // Checked before anything is written, so a refused text adds no bytes.
        if (!isWellFormedUtf8(text)) malformed("a text that is not UTF-8");
        count(text.size());
        raw(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }

    const CodecLimits& limits_;
    EncodedValue out_;
    // Counts every value in the whole tree, not per container.
    std::size_t values_ = 0;
};

class Reader {
public:
    // Holds only views and references: the bytes, descriptors and limits must outlive the reader.
    Reader(std::span<const std::uint8_t> bytes, const std::vector<Descriptor>& descriptors, const CodecLimits& limits)
        : bytes_(bytes), descriptors_(descriptors), limits_(limits) {}

    // `decode` uses this to refuse trailing bytes after the one value.
    bool atEnd() const { return position_ == bytes_.size(); }

    Value value(std::size_t depth) {
        if (++values_ > limits_.maximumValues) beyond("more than " + std::to_string(limits_.maximumValues) + " values");
        if (depth > limits_.maximumDepth) beyond("nested deeper than " + std::to_string(limits_.maximumDepth));
        const std::uint8_t tag = byte();
        // Tags run from 0 to 15; 16 or above is malformed.
        if (tag >= Value::kindCount) malformed(fmt::format("unknown tag {}", tag));
        switch (static_cast<Value::Kind>(tag)) {
            case Value::Kind::boolean: return Value::boolean(flag());
            case Value::Kind::unsigned32: return Value::unsigned32(fixed<std::uint32_t>());
            case Value::Kind::signed64: return Value::signed64(static_cast<std::int64_t>(fixed<std::uint64_t>()));
            case Value::Kind::real: return Value::real(std::bit_cast<double>(fixed<std::uint64_t>()));
            case Value::Kind::size: {
                const double width = std::bit_cast<double>(fixed<std::uint64_t>());
                const double height = std::bit_cast<double>(fixed<std::uint64_t>());
                return Value::size(width, height);
            }
            case Value::Kind::text: return Value::text(string());
            case Value::Kind::bytes: {
                // `take` checks the length against what is left before anything is copied.
                const std::span<const std::uint8_t> data = take(fixed<std::uint32_t>());
                return Value::bytes(Bytes(data.begin(), data.end()));
            }
            case Value::Kind::url: return Value::url(Url{string()});
            case Value::Kind::uuid: {
                Uuid uuid;
                const std::span<const std::uint8_t> data = take(uuid.bytes.size());
                std::memcpy(uuid.bytes.data(), data.data(), data.size());
                return Value::uuid(uuid);
            }
            case Value::Kind::list: {
                // The smallest value is 2 bytes (a tag plus one byte, such as a Boolean or an
                // absent optional), so each list item needs at least 2 bytes.
                const std::size_t items = count(2, 1);
                List list;
                list.reserve(items);
                for (std::size_t i = 0; i < items; ++i) {
                    // Each item leaves the promised count here, and `value` then counts it as
                    // read, so read plus promised stays the total that was accounted for.
                    --promised_;
                    list.push_back(value(depth + 1));
                }
                return Value::list(std::move(list));
            }
            case Value::Kind::dictionary: {
                // A dictionary entry is two values, so it holds 2 values and needs at least 4
                // bytes.
                const std::size_t entries = count(4, 2);
                Dictionary dictionary;
                dictionary.reserve(entries);
                for (std::size_t i = 0; i < entries; ++i) {
                    --promised_;
                    Value key = value(depth + 1);
                    --promised_;
                    // The key has already been read into `key`, so it precedes the value on the
                    // wire as the writer laid it out.
                    dictionary.push_back(DictionaryEntry{std::move(key), value(depth + 1)});
                }
                return Value::dictionary(std::move(dictionary));
            }
            case Value::Kind::enumeration: {
                std::string caseName = string();
                if (!flag()) return Value::enumeration(std::move(caseName));
                return Value::enumeration(std::move(caseName), value(depth + 1));
            }
            case Value::Kind::optional:
                if (!flag()) return Value::none();
                return Value::some(value(depth + 1));
            case Value::Kind::error: {
                Error error;
                error.domain = string();
                error.code = static_cast<std::int64_t>(fixed<std::uint64_t>());
                if (flag()) error.localizedDescription = string();
                return Value::error(std::move(error));
            }
            case Value::Kind::object: {
                Object object;
                const std::uint8_t style = byte();
                // Only 0 (class instance) and 1 (structure) are styles.
                if (style > 1) malformed(fmt::format("unknown object style {}", style));
                object.style = static_cast<ObjectStyle>(style);
                object.className = string();
                object.description = string();
                // A field is a flag byte plus a value of at least 2 bytes, so at least 3 bytes and
                // 1 value.
                const std::size_t fields = count(3, 1);
                object.fields.reserve(fields);
                for (std::size_t i = 0; i < fields; ++i) {
                    --promised_;
                    Field field;
                    if (flag()) field.label = string();
                    field.value = value(depth + 1);
                    object.fields.push_back(std::move(field));
                }
                return Value::object(std::move(object));
            }
            case Value::Kind::descriptor: {
                const std::uint32_t index = fixed<std::uint32_t>();
                // An index may be used more than once; each use is counted below against
                // maximumDescriptors.
                if (index >= descriptors_.size()) malformed(fmt::format("descriptor {} was not passed", index));
                if (++descriptorsUsed_ > limits_.maximumDescriptors) {
                    beyond("more than " + std::to_string(limits_.maximumDescriptors) + " descriptors");
                }
                return Value::descriptor(descriptors_[index]);
            }
        }
        // Every tag below kindCount returns inside the switch; this only gives the function an end
        // that does not return.
        malformed("unknown tag");
    }

private:
    std::span<const std::uint8_t> take(std::size_t size) {
        // Compared as a subtraction so that position plus size cannot wrap.
        if (size > bytes_.size() - position_) malformed("cut short");
        const std::span<const std::uint8_t> data = bytes_.subspan(position_, size);
        position_ += size;
        return data;
    }
    std::uint8_t byte() { return take(1)[0]; }
    bool flag() {
        const std::uint8_t value = byte();
        // Only 0 and 1 are flags; a 2 is refused rather than read as true.
        if (value > 1) malformed(fmt::format("flag byte {}", value));
        return value == 1;
    }
    template <typename Integer>
    Integer fixed() {
        const std::span<const std::uint8_t> data = take(sizeof(Integer));
        Integer value = 0;
        // The mirror of the writer's `fixed`: byte i fills bits 8i to 8i+7.
        for (std::size_t i = 0; i < sizeof(Integer); ++i) value |= static_cast<Integer>(data[i]) << (8 * i);
        return value;
    }
    // A count of items that take at least `smallest` bytes and hold `valuesEach` values
    // each: one that could not fit in what is left, or whose values together with those read
    // and those promised by the containers still open would pass the value bound, is refused
    // before anything is reserved for it. So all the room reserved at any one time holds at
    // most `maximumValues` items, however deep the containers nest.
    std::size_t count(std::size_t smallest, std::size_t valuesEach) {
        const std::size_t items = fixed<std::uint32_t>();
        // With 9 bytes left, a list may announce at most 4 items (9 / 2).
        if (items > (bytes_.size() - position_) / smallest) malformed("a count larger than the bytes left");
        // The `min` keeps the subtraction from wrapping. With maximumValues 262144, 10 values read
        // and 100 promised, the room is 262034.
        const std::size_t room = limits_.maximumValues - std::min(limits_.maximumValues, values_ + promised_);
        if (items > room / valuesEach) beyond("more than " + std::to_string(limits_.maximumValues) + " values");
        // The product cannot overflow, because `items` is at most room / valuesEach.
        promised_ += items * valuesEach;
        return items;
    }
    std::string string() {
        const std::span<const std::uint8_t> data = take(fixed<std::uint32_t>());
        std::string text(reinterpret_cast<const char*>(data.data()), data.size());
        // Checked on the copy, before the text is handed on.
        if (!isWellFormedUtf8(text)) malformed("a text that is not UTF-8");
        return text;
    }

    std::span<const std::uint8_t> bytes_;
    const std::vector<Descriptor>& descriptors_;
    const CodecLimits& limits_;
    // The next byte to read; it never passes `bytes_.size()`, because `take` refuses first.
    std::size_t position_ = 0;
    std::size_t values_ = 0;
    std::size_t promised_ = 0;  // values that open containers announced and that are not read yet
    std::size_t descriptorsUsed_ = 0;
};

}  // namespace

// The root is written at depth 0.
EncodedValue encode(const Value& value, const CodecLimits& limits) {
    Writer writer(limits);
    writer.value(value, 0);
    return std::move(writer).finish();
}

Value decode(std::span<const std::uint8_t> bytes, const std::vector<Descriptor>& descriptors, const CodecLimits& limits) {
    // Whole-input bounds are checked before any parsing starts.
    if (bytes.size() > limits.maximumBytes) beyond("more than " + std::to_string(limits.maximumBytes) + " bytes");
    if (descriptors.size() > limits.maximumDescriptors) {
        beyond("more than " + std::to_string(limits.maximumDescriptors) + " descriptors");
    }
    Reader reader(bytes, descriptors, limits);
    Value value = reader.value(0);
    // Exactly one value must take up the whole input.
    if (!reader.atEnd()) malformed("trailing bytes");
    return value;
}

bool isWellFormedUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes, an
        // overlong form.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // The sequence would run past the end of the text.
        if (length > text.size() - i) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            // Each continuation byte must have the form 10xxxxxx; its low six bits join the code
            // point.
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        // This refuses overlong 3- and 4-byte forms, values above U+10FFFF and surrogates. E0 80
        // 80 decodes to 0, below 0x800; ED A0 80 decodes to 0xD800; F4 90 80 80 decodes to
        // 0x110000. All three are refused.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) || code > 0x10FFFF ||
            (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace vividra::kit::valueCodec
