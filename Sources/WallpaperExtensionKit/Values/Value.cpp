/*
 * Implements the Value variant and its helper types: factories that put a payload into a chosen
 * Storage alternative, file URLs with percent-escaping, UUID text, and two text views of a value.
 * describe turns any value into display text recursively. Reflection walks a value as labelled
 * children with a display style, treating a dictionary entry as a key/value tuple. BoxedValue
 * keeps a nested Value on the heap, which lets enumeration payloads and optionals hold a Value
 * inside a Value, and it copies deeply.
 */
#include "WallpaperExtensionKit/Values/Value.hpp"

#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace vividra::kit {

namespace {

// Hexadecimal digit value, or -1.
int hexDigit(char c) {
    // Both cases are accepted, so 'a' and 'A' both give 10.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-escapes what may not stand in the path of a file URL.
std::string escapePath(std::string_view path) {
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters, digits, -_.~ and the '/' that separates path parts pass unchanged. Every other
        // byte, including each byte of a multi-byte UTF-8 character, becomes %XX in uppercase hex,
        // so a space becomes %20.
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out.push_back(c);
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

std::string formatReal(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Shortest text that reads back as the same double, with ".0" for whole numbers.
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return text;
}

}  // namespace

Url Url::fileURL(std::string_view path, bool isDirectory) {
    std::string text = "file://" + escapePath(path);
    if (isDirectory && (text.empty() || text.back() != '/')) text.push_back('/');
    return Url{std::move(text)};
}

std::optional<std::string> Url::path() const {
    constexpr std::string_view scheme = "file://";
    if (!std::string_view(text).starts_with(scheme)) return std::nullopt;
    std::string_view rest = std::string_view(text).substr(scheme.size());
    // Removing 9 of the 10 characters of "localhost/" keeps its slash as the path's leading '/'.
    // Any other host fails the '/' check below.
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '%') {
            // A '%' needs two more characters. With rest "/a%4" and i = 2, i + 2 = 4 is not below
            // the size 4, so the URL is rejected.
            if (i + 2 >= rest.size()) return std::nullopt;
            const int high = hexDigit(rest[i + 1]);
            const int low = hexDigit(rest[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            const char decoded = static_cast<char>(high * 16 + low);
            // An escaped NUL byte is refused, so the returned path never holds one.
            if (decoded == '\0') return std::nullopt;
            path.push_back(decoded);
            i += 2;
        } else if (rest[i] == '?' || rest[i] == '#') {
            break;
        } else {
            path.push_back(rest[i]);
        }
    }
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    // Only the 36-character grouped form is accepted: dashes at 8, 13, 18 and 23, and 32 hex
    // digits in either case, read in pairs. Every pair starts inside the text, so text[i + 1]
    // stays in range.
    if (text.size() != 36) return std::nullopt;
    Uuid uuid;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The 16 pairs fill bytes 0 to 15 in order.
        uuid.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return uuid;
}

std::string Uuid::text() const {
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping. Digits come out
        // uppercase, so lowercase text that is parsed and printed again comes back in uppercase.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

// A default box holds the default Value, which is an empty optional.
BoxedValue::BoxedValue() : value_(std::make_unique<Value>()) {}
BoxedValue::BoxedValue(Value value) : value_(std::make_unique<Value>(std::move(value))) {}
// Each copy allocates its own Value, so two boxes never share one.
BoxedValue::BoxedValue(const BoxedValue& other) : value_(std::make_unique<Value>(*other)) {}
BoxedValue& BoxedValue::operator=(const BoxedValue& other) {
    if (this != &other) value_ = std::make_unique<Value>(*other);
    return *this;
}
BoxedValue::~BoxedValue() = default;
// Compares the held values, not the pointers.
bool BoxedValue::operator==(const BoxedValue& other) const { return *value_ == *other.value_; }

std::string Error::description() const {
    if (localizedDescription) return *localizedDescription;
    // Used when no localized text is set: domain "X" with code 4 gives "The operation couldn’t be
    // completed. (X error 4.)".
    return fmt::format("The operation couldn\u2019t be completed. ({} error {}.)", domain, code);
}

const Value* Object::field(std::string_view label) const {
    for (const Field& child : fields) {
        // Returns the first labelled field with that label; unlabelled fields never match. The
        // pointer points into fields and stays valid only while they are unchanged.
        if (child.label && *child.label == label) return &*child.value;
    }
    return nullptr;
}

// Copies of the returned Descriptor, including copies of a Value that holds it, share one
// FileDescriptor through the shared_ptr.
Descriptor Descriptor::adopt(int fd) { return Descriptor{std::make_shared<platform::FileDescriptor>(fd)}; }

// The default Value is an Optional with nothing wrapped, which isNone reports as true.
Value::Value() : storage_(Optional{}) {}
Value::Value(Storage storage) : storage_(std::move(storage)) {}
// An explicit index picks the Storage alternative directly, and kindName lists the kinds in the
// same order (text at 5, list at 9, dictionary at 10). Factories without an index let the argument
// type choose the alternative.
Value Value::boolean(bool value) { return Value(Storage(std::in_place_index<0>, value)); }
Value Value::unsigned32(std::uint32_t value) { return Value(Storage(std::in_place_index<1>, value)); }
Value Value::signed64(std::int64_t value) { return Value(Storage(std::in_place_index<2>, value)); }
Value Value::real(double value) { return Value(Storage(std::in_place_index<3>, value)); }
Value Value::size(double width, double height) { return Value(Storage(Size{width, height})); }
Value Value::text(std::string value) { return Value(Storage(std::in_place_index<5>, std::move(value))); }
Value Value::bytes(Bytes value) { return Value(Storage(std::in_place_index<6>, std::move(value))); }
Value Value::url(Url value) { return Value(Storage(std::move(value))); }
Value Value::uuid(Uuid value) { return Value(Storage(value)); }
Value Value::list(List items) { return Value(Storage(std::in_place_index<9>, std::move(items))); }
Value Value::error(Error value) { return Value(Storage(std::move(value))); }
Value Value::object(Object value) { return Value(Storage(std::move(value))); }
Value Value::descriptor(Descriptor value) { return Value(Storage(std::move(value))); }

Value Value::dictionary(Dictionary entries) { return Value(Storage(std::in_place_index<10>, std::move(entries))); }

Value Value::enumeration(std::string caseName, std::optional<Value> payload) {
    Enumeration value{std::move(caseName), std::nullopt};
    // The payload is boxed because an Enumeration holds a Value inside a Value.
    if (payload) value.payload = BoxedValue(std::move(*payload));
    return Value(Storage(std::move(value)));
}

Value Value::some(Value wrapped) { return Value(Storage(Optional{BoxedValue(std::move(wrapped))})); }

// std::nullopt becomes none(); a present value becomes some(value).
Value Value::optional(std::optional<Value> wrapped) { return wrapped ? some(std::move(*wrapped)) : none(); }

const Dictionary* Value::asDictionary() const { return std::get_if<10>(&storage_); }

bool Value::isNone() const {
    const Optional* value = asOptional();
    // True only for an optional with no wrapped value. Any other kind, even an empty list, is not
    // none.
    return value != nullptr && !value->wrapped;
}

bool Value::operator==(const Value& other) const { return storage_ == other.storage_; }

std::string_view kindName(Value::Kind kind) {
    // Indexed by the kind's number, so this order must match Value::Kind.
    static constexpr std::array<std::string_view, Value::kindCount> names{
        "boolean", "unsigned32",  "signed64", "real",  "size",   "text",   "bytes", "url",
        "uuid",    "list",        "dictionary", "enumeration", "optional", "error", "object", "descriptor"};
    return names[static_cast<std::size_t>(kind)];
}

std::string describe(const Value& value) {
    // Recurses into lists, dictionaries, enumerations and optionals. Text is not quoted, so a list
    // of 1 and "a" prints as "[1, a]".
    switch (value.kind()) {
        case Value::Kind::boolean: return *value.asBoolean() ? "true" : "false";
        case Value::Kind::unsigned32: return std::to_string(*value.asUnsigned32());
        case Value::Kind::signed64: return std::to_string(*value.asSigned64());
        case Value::Kind::real: return formatReal(*value.asReal());
        case Value::Kind::size: {
            const Size& size = *value.asSize();
            return "(" + formatReal(size.width) + ", " + formatReal(size.height) + ")";
        }
        case Value::Kind::text: return *value.asText();
        case Value::Kind::bytes: return fmt::format("{} bytes", value.asBytes()->size());
        case Value::Kind::url: return value.asUrl()->text;
        case Value::Kind::uuid: return value.asUuid()->text();
        case Value::Kind::list: {
            std::string text = "[";
            for (const Value& item : *value.asList()) {
                // A size above 1 means an item already follows "[", so separators go only between
                // items.
                if (text.size() > 1) text += ", ";
                text += describe(item);
            }
            return text + "]";
        }
        case Value::Kind::dictionary: {
            const Dictionary& entries = *value.asDictionary();
            // An empty dictionary prints "[:]", which tells it apart from the empty list "[]".
            if (entries.empty()) return "[:]";
            std::string text = "[";
            for (const DictionaryEntry& entry : entries) {
                if (text.size() > 1) text += ", ";
                text += describe(*entry.key) + ": " + describe(*entry.value);
            }
            return text + "]";
        }
        case Value::Kind::enumeration: {
            const Enumeration& value_ = *value.asEnumeration();
            if (!value_.payload) return value_.caseName;
            return value_.caseName + "(" + describe(**value_.payload) + ")";
        }
        case Value::Kind::optional: {
            const Optional& optional = *value.asOptional();
            return optional.wrapped ? "Optional(" + describe(**optional.wrapped) + ")" : "nil";
        }
        case Value::Kind::error: return value.asError()->description();
        case Value::Kind::object: return value.asObject()->description;
        // Prints the descriptor's number, for example "<descriptor 7>".
        case Value::Kind::descriptor: return fmt::format("<descriptor {}>", value.asDescriptor()->get());
    }
    // Reached only if kind() returns a value outside the cases above.
    return {};
}

DisplayStyle Reflection::displayStyle() const {
    // A Reflection built from a dictionary entry is a tuple, whatever its key and value are.
    if (entry_ != nullptr) return DisplayStyle::tuple;
    switch (value_->kind()) {
        case Value::Kind::list: return DisplayStyle::collection;
        case Value::Kind::dictionary: return DisplayStyle::dictionary;
        case Value::Kind::enumeration: return DisplayStyle::enumeration;
        case Value::Kind::optional: return DisplayStyle::optional;
        // An error is shown as a class instance, an object follows its own style, and the scalar
        // kinds have no style.
        case Value::Kind::error: return DisplayStyle::classInstance;
        case Value::Kind::object:
            return value_->asObject()->style == ObjectStyle::classInstance ? DisplayStyle::classInstance
                                                                           : DisplayStyle::structure;
        default: return DisplayStyle::none;
    }
}

std::vector<ReflectedChild> Reflection::children() const {
    std::vector<ReflectedChild> children;
    if (entry_ != nullptr) {
        // A tuple's two children are labelled "key" and "value".
        children.push_back({"key", Reflection(*entry_->key)});
        children.push_back({"value", Reflection(*entry_->value)});
        return children;
    }
    switch (value_->kind()) {
        case Value::Kind::list:
            for (const Value& item : *value_->asList()) children.push_back({std::nullopt, Reflection(item)});
            break;
        case Value::Kind::dictionary:
            for (const DictionaryEntry& entry : *value_->asDictionary()) {
                // Each entry becomes one tuple reflection, not separate key and value children.
                children.push_back({std::nullopt, Reflection(entry)});
            }
            break;
        case Value::Kind::enumeration: {
            const Enumeration& value = *value_->asEnumeration();
            // Labels are string_views into the reflected value (case names, field labels), so
            // children must not outlive it.
            if (value.payload) children.push_back({std::string_view(value.caseName), Reflection(**value.payload)});
            break;
        }
        case Value::Kind::optional: {
            const Optional& value = *value_->asOptional();
            if (value.wrapped) children.push_back({"some", Reflection(**value.wrapped)});
            break;
        }
        case Value::Kind::object:
            for (const Field& field : value_->asObject()->fields) {
                std::optional<std::string_view> label;
                if (field.label) label = *field.label;
                children.push_back({label, Reflection(*field.value)});
            }
            break;
        default: break;
    }
    return children;
}

std::string Reflection::description() const {
    // An entry prints as "(key, value)", for example "(a, 1)".
    if (entry_ != nullptr) return "(" + describe(*entry_->key) + ", " + describe(*entry_->value) + ")";
    return describe(*value_);
}

}  // namespace vividra::kit
