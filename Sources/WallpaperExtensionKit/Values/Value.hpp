#pragma once
// The typed value tree that crosses a connection between the wallpaper agent and an
// extension: scalars, texts, containers, enum cases, errors and objects with labelled children.
//
// The tree keeps apart what a reader tells apart by type: an unsigned 32-bit display
// identifier is not a signed 64-bit count, a size is not two doubles, a URL is not a
// text, bytes are not a text. Objects carry their class name, their description text
// and their labelled children in order; `Reflection` (below) walks any value the way a
// runtime reflection of an arbitrary value would: ordered children with optional
// labels and a display style.
//
// Values are plain copyable records. A descriptor (an open file, for example a shared
// memory buffer) is held by shared ownership, so copies of a value share the open file.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/FileSystem/FileDescriptor.hpp"

namespace vividra::kit {

class Value;

// A width and a height in points.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A URL kept as its text ("file:///home/…/", "https://…"). `fileURL` builds the text of
// a local path, `path()` reads a file URL back (nullopt for any other URL).
struct Url {
    std::string text;
    static Url fileURL(std::string_view path, bool isDirectory = false);
    std::optional<std::string> path() const;
    bool operator==(const Url&) const = default;
};

// Sixteen bytes; written as the upper-case 36-character text.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
    // nullopt unless `text` is 8-4-4-4-12 hexadecimal digits (either case).
    static std::optional<Uuid> parse(std::string_view text);
    std::string text() const;
    bool operator==(const Uuid&) const = default;
};

using Bytes = std::vector<std::uint8_t>;
using List = std::vector<Value>;

// Holds one value behind a pointer so that a value can contain itself; copies deeply.
class BoxedValue {
public:
    BoxedValue();
    BoxedValue(Value value);  // NOLINT(google-explicit-constructor): a box is its value
    BoxedValue(const BoxedValue& other);
    BoxedValue(BoxedValue&&) noexcept = default;
    BoxedValue& operator=(const BoxedValue& other);
    BoxedValue& operator=(BoxedValue&&) noexcept = default;
    ~BoxedValue();

    const Value& operator*() const { return *value_; }
    const Value& get() const { return *value_; }
    const Value* operator->() const { return value_.get(); }
    bool operator==(const BoxedValue& other) const;

private:
    std::unique_ptr<Value> value_;
};

// One entry of a dictionary; keys may be of any kind and entries keep their order.
struct DictionaryEntry {
    BoxedValue key;
    BoxedValue value;
    bool operator==(const DictionaryEntry&) const = default;
};
using Dictionary = std::vector<DictionaryEntry>;

// An enum case with an optional payload (`picker(…)`, `locked`).
struct Enumeration {
    std::string caseName;
    std::optional<BoxedValue> payload;
    bool operator==(const Enumeration&) const = default;
};

// A value that may be absent (`nil`); the absent optional is a value of its own.
struct Optional {
    std::optional<BoxedValue> wrapped;
    bool operator==(const Optional&) const = default;
};

// An error object: a domain, a code and, when it has one, the localized description.
struct Error {
    std::string domain;
    std::int64_t code = 0;
    std::optional<std::string> localizedDescription;
    // "<localizedDescription>" when there is one, else "The operation couldn’t be
    // completed. (<domain> error <code>.)", the platform's text for an error without one.
    std::string description() const;
    bool operator==(const Error&) const = default;
};

// One labelled (or unlabelled) child of an object, in declaration order.
struct Field {
    std::optional<std::string> label;
    BoxedValue value;
    bool operator==(const Field&) const = default;
};

// An object: an instance of a class (checked against a connection's allowed set) or a
// structure nested inside one. Both have a type name, a description text and children.
enum class ObjectStyle : std::uint8_t { classInstance, structure };

struct Object {
    ObjectStyle style = ObjectStyle::classInstance;
    std::string className;
    std::string description;
    std::vector<Field> fields;

    // The value of the first child labelled `label`, or nullptr.
    const Value* field(std::string_view label) const;
    bool operator==(const Object&) const = default;
};

// An open file passed along with a value (a shared memory buffer, a socket).
struct Descriptor {
    std::shared_ptr<platform::FileDescriptor> file;
    static Descriptor adopt(int fd);
    int get() const { return file ? file->get() : -1; }
    // Two descriptors are equal when they share the same open file record.
    bool operator==(const Descriptor& other) const { return file == other.file; }
};

class Value {
public:
    // The kinds, in the order of their tags on the wire (ValueCodec).
    enum class Kind : std::uint8_t {
        boolean,
        unsigned32,
        signed64,
        real,
        size,
        text,
        bytes,
        url,
        uuid,
        list,
        dictionary,
        enumeration,
        optional,
        error,
        object,
        descriptor,
    };
    static constexpr std::size_t kindCount = 16;

    // Factories are defined out of line: the containers' element types are complete only there.
    Value();  // the absent optional
    static Value boolean(bool value);
    static Value unsigned32(std::uint32_t value);
    static Value signed64(std::int64_t value);
    static Value real(double value);
    static Value size(double width, double height);
    static Value text(std::string value);
    static Value bytes(Bytes value);
    static Value url(Url value);
    static Value uuid(Uuid value);
    static Value list(List items);
    static Value dictionary(Dictionary entries);
    static Value enumeration(std::string caseName, std::optional<Value> payload = std::nullopt);
    static Value none() { return Value(); }
    static Value some(Value wrapped);
    // `some(value)` when present, `none()` otherwise.
    static Value optional(std::optional<Value> wrapped);
    static Value error(Error value);
    static Value object(Object value);
    static Value descriptor(Descriptor value);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }

    // Typed reads: the value when it is of that kind, else nullptr (nullopt for scalars).
    std::optional<bool> asBoolean() const { return scalar<0>(); }
    std::optional<std::uint32_t> asUnsigned32() const { return scalar<1>(); }
    std::optional<std::int64_t> asSigned64() const { return scalar<2>(); }
    std::optional<double> asReal() const { return scalar<3>(); }
    const Size* asSize() const { return std::get_if<Size>(&storage_); }
    const std::string* asText() const { return std::get_if<5>(&storage_); }
    const Bytes* asBytes() const { return std::get_if<Bytes>(&storage_); }
    const Url* asUrl() const { return std::get_if<Url>(&storage_); }
    const Uuid* asUuid() const { return std::get_if<Uuid>(&storage_); }
    const List* asList() const { return std::get_if<List>(&storage_); }
    const Dictionary* asDictionary() const;
    const Enumeration* asEnumeration() const { return std::get_if<Enumeration>(&storage_); }
    const Optional* asOptional() const { return std::get_if<Optional>(&storage_); }
    const Error* asError() const { return std::get_if<Error>(&storage_); }
    const Object* asObject() const { return std::get_if<Object>(&storage_); }
    const Descriptor* asDescriptor() const { return std::get_if<Descriptor>(&storage_); }

    // Whether this is the absent optional.
    bool isNone() const;

    bool operator==(const Value& other) const;

private:
    using Storage = std::variant<bool, std::uint32_t, std::int64_t, double, Size, std::string, Bytes, Url, Uuid, List,
                                 Dictionary, Enumeration, Optional, Error, Object, Descriptor>;
    explicit Value(Storage storage);

    template <std::size_t Index>
    auto scalar() const -> std::optional<std::variant_alternative_t<Index, Storage>> {
        if (const auto* value = std::get_if<Index>(&storage_)) return *value;
        return std::nullopt;
    }

    Storage storage_;
};

// The name of a kind: "boolean", "unsigned32", … (for messages and tests).
std::string_view kindName(Value::Kind kind);

// The value's default text description: a text as it stands, numbers in decimal, a
// Boolean as "true"/"false", a size as "(w, h)", a URL and a UUID as their texts, an
// object its description, an enum case its name (with a payload "name(payload)"), an
// absent optional "nil", an error its description; lists and dictionaries in brackets.
std::string describe(const Value& value);

// --- Reading by reflection -------------------------------------------------------

// How a reflected value presents its children.
enum class DisplayStyle : std::uint8_t {
    none,  // a scalar, text, bytes, URL, UUID or descriptor: no children
    structure,
    classInstance,
    enumeration,
    tuple,  // one dictionary entry: the children "key" and "value"
    optional,
    collection,
    dictionary,
};

struct ReflectedChild;

// A view of one value, or of one dictionary entry, for walking by reflection.
// It refers into the tree it was made from, which must outlive it.
class Reflection {
public:
    explicit Reflection(const Value& value) : value_(&value) {}
    explicit Reflection(const DictionaryEntry& entry) : entry_(&entry) {}

    // The value reflected; nullptr for a dictionary entry (a tuple has no value of its own).
    const Value* value() const { return value_; }
    DisplayStyle displayStyle() const;
    // The ordered children: an object's fields (labels as declared), an enum case's
    // payload (labelled with the case name), a present optional's value (labelled
    // "some"), a list's items and a dictionary's entries (unlabelled), an entry's "key"
    // and "value". Errors, scalars, texts, bytes, URLs, UUIDs and descriptors have none.
    std::vector<ReflectedChild> children() const;
    // The default description of the value (`describe`); of an entry "(key, value)".
    std::string description() const;

private:
    const Value* value_ = nullptr;
    const DictionaryEntry* entry_ = nullptr;
};

struct ReflectedChild {
    std::optional<std::string_view> label;
    Reflection value;
};

}  // namespace vividra::kit
