// The keyed archiver and unarchiver: objects under class names, archive bytes, class maps.
#include "WallpaperExtensionKit/Coding/KeyedArchive.hpp"

#include <array>
#include <map>
#include <mutex>
#include <utility>

#include "WallpaperExtensionKit/Transport/TransportError.hpp"
#include "WallpaperExtensionKit/Values/ValueCodec.hpp"

namespace vividra::kit {
namespace {

// The archive writes these under "$archiver" and "$version", and forReading rejects any archive
// whose name or version differs in the slightest, so both sides must agree on these exact values.
constexpr std::string_view archiverName = "NSKeyedArchiver";
constexpr std::int64_t archiveVersion = 100000;
constexpr std::string_view errorDomain = "NSCocoaErrorDomain";
constexpr std::int64_t readCorruptCode = 4864;    // NSCoderReadCorruptError
constexpr std::int64_t valueNotFoundCode = 4865;  // NSCoderValueNotFoundError
constexpr std::int64_t invalidValueCode = 4866;   // NSCoderInvalidValueError

// Builds the read-corrupt error used for malformed archives and for classes that cannot be
// decoded. A missing key instead uses valueNotFoundCode directly.
Error corrupt(std::string description) {
    return Error{std::string(errorDomain), readCorruptCode, std::move(description)};
}

// Because the mutex and table are never destroyed, registrations and lookups still work from
// static destructors that run at exit.
std::mutex& classesLock() {
    static auto* lock = new std::mutex;  // kept for the process
    return *lock;
}

// The transparent comparator lets find take a string_view without building a std::string.
std::map<std::string, CodingClass, std::less<>>& classes() {
    static auto* table = new std::map<std::string, CodingClass, std::less<>>();  // kept for the process
    return *table;
}

// The framework classes that decode keyed content into their "box", with their key.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> frameworkDecoders{{
    {"WallpaperSettingsViewModelsXPC", settingsViewModelsKey},
}};

const Value* fieldOf(const Object& object, std::string_view key) {
    return object.field(key);
}

}  // namespace

// The name is copied before cls is moved, because the key and the value come from the same object.
// A later add under the same name replaces the earlier class.
void codingClasses::add(CodingClass cls) {
    const std::lock_guard guard(classesLock());
    std::string name = cls.name;
    classes().insert_or_assign(std::move(name), std::move(cls));
}

// Returns a copy made under the lock, so the caller keeps a stable class even if a later add
// replaces the entry.
std::optional<CodingClass> codingClasses::find(std::string_view name) {
    const std::lock_guard guard(classesLock());
    const auto found = classes().find(name);
    if (found == classes().end()) return std::nullopt;
    return found->second;
}

// Gives a class only when cls.name is listed in frameworkDecoders, otherwise nullopt. The decoder
// reads the raw content under the listed key and stores it into the "box" instance variable of a
// fresh raw instance. cls and contentKey are captured by value because the decoder runs after this
// call returns.
std::optional<CodingClass> frameworkCodingClass(const ClassInfo& cls) {
    for (const auto& [name, key] : frameworkDecoders) {
        if (name != cls.name) continue;
        const std::string contentKey(key);
        return CodingClass{
            cls.name, true, [cls, contentKey](KeyedUnarchiver& coder) -> std::optional<Value> {
                std::optional<Value> content = coder.decodeValue(contentKey);
                // failWithError either throws or records the error, depending on the unarchiver's
                // policy. The return covers the recording case.
                if (!content) {
                    coder.failWithError(Error{std::string(errorDomain), valueNotFoundCode,
                                              "The data couldn’t be read because it is missing."});
                    return std::nullopt;
                }
                std::optional<RawInstance> instance = RawInstance::create(cls);
                const auto offset = cls.instanceVariableOffset("box");
                // All three failures are reported as one corrupt-format error: no instance can be
                // made, cls has no "box" variable, or the store is refused.
                if (!instance || !offset || !instance->storeReference(*offset, std::move(*content))) {
                    coder.failWithError(corrupt("The data couldn’t be read because it isn’t in the correct format."));
                    return std::nullopt;
                }
                return instance->toValue();
            }};
    }
    return std::nullopt;
}

// Reads back what the framework decoder stored. Returns nullopt for a non-object, for a missing
// "box", or for a "box" optional that holds nothing.
std::optional<Value> frameworkCodedContent(const Value& object) {
    const Object* instance = object.asObject();
    if (!instance) return std::nullopt;
    const Value* box = instance->field("box");
    if (!box || !box->asOptional() || !box->asOptional()->wrapped) return std::nullopt;
    return box->asOptional()->wrapped->get();
}

// --- Archiving ---------------------------------------------------------------------

KeyedArchiver::KeyedArchiver(bool requiresSecureCoding) : requiresSecureCoding_(requiresSecureCoding) {}

// writing_ is a stack of objects being built. object.encode adds its fields to writing_.back(),
// and nested encodeObject calls push and pop above it. For example, a root that encodes a child
// under "c" goes [root] → [root, child]; the child is then attached to root under "c", and root to
// top_. Without secure-coding support, the object is skipped entirely and only the first such
// error is kept.
void KeyedArchiver::encodeObject(const Coding& object, std::string_view key) {
    if (requiresSecureCoding_ && !object.supportsSecureCoding()) {
        if (!error_) {
            error_ = Error{std::string(errorDomain), invalidValueCode,
                           "This class (" + std::string(object.className()) + ") does not support secure coding."};
        }
        return;
    }
    const std::string name(object.className());
    writing_.push_back(Object{ObjectStyle::classInstance, name, "<" + name + ">", {}});
    object.encode(*this);
    // The object is moved out before pop_back destroys it, and `into` is taken only after the pop,
    // because back() then names the parent.
    Object written = std::move(writing_.back());
    writing_.pop_back();
    Object& into = writing_.empty() ? top_ : writing_.back();
    into.fields.push_back(Field{std::string(key), Value::object(std::move(written))});
}

void KeyedArchiver::encodeValue(Value tree, std::string_view key) {
    Object& into = writing_.empty() ? top_ : writing_.back();
    into.fields.push_back(Field{std::string(key), std::move(tree)});
}

// A recorded secure-coding error surfaces only here. A codec failure is reported as an
// invalid-value ArchiveError.
Bytes KeyedArchiver::encodedData() {
    if (error_) throw ArchiveError(*error_);
    Dictionary top;
    // Each top field was given its key by encodeObject or encodeValue, so its label is set.
    for (const Field& field : top_.fields) top.push_back({Value::text(*field.label), field.value});
    const Value archive = Value::dictionary({
        {Value::text("$archiver"), Value::text(std::string(archiverName))},
        {Value::text("$version"), Value::signed64(archiveVersion)},
        {Value::text("$top"), Value::dictionary(std::move(top))},
    });
    try {
        return valueCodec::encode(archive).bytes;
    } catch (const TransportError& failure) {
        throw ArchiveError(Error{std::string(errorDomain), invalidValueCode, failure.what()});
    }
}

Bytes KeyedArchiver::archivedData(const Coding& root, bool requiringSecureCoding) {
    KeyedArchiver archiver(requiringSecureCoding);
    archiver.encodeObject(root, rootObjectKey);
    return archiver.encodedData();
}

// --- Unarchiving -------------------------------------------------------------------

std::unique_ptr<KeyedUnarchiver> KeyedUnarchiver::forReading(std::span<const std::uint8_t> data) {
    // Every structural problem, including a codec failure, yields this same corrupt-format error.
    const auto notAnArchive = [] {
        return ArchiveError(corrupt("The data couldn’t be read because it isn’t in the correct format."));
    };
    Value archive;
    try {
        archive = valueCodec::decode(data);
    } catch (const TransportError&) {
        throw notAnArchive();
    }
    const Dictionary* entries = archive.asDictionary();
    if (!entries) throw notAnArchive();
    // Scans linearly and returns the first entry with a matching text key; entries with non-text
    // keys are passed over.
    const auto entry = [&](std::string_view key) -> const Value* {
        for (const DictionaryEntry& item : *entries) {
            if (const std::string* text = item.key->asText(); text && *text == key) return &item.value.get();
        }
        return nullptr;
    };
    const Value* archiver = entry("$archiver");
    const Value* version = entry("$version");
    const Value* top = entry("$top");
    // All three entries must be present. The version must be a signed 64-bit value equal to
    // archiveVersion.
    if (!archiver || !archiver->asText() || *archiver->asText() != archiverName || !version ||
        version->asSigned64() != archiveVersion || !top || !top->asDictionary()) {
        throw notAnArchive();
    }
    // $top becomes a structure object so that top-level reads go through current() like nested
    // ones. A single non-text key rejects the whole archive.
    Object topObject{ObjectStyle::structure, "$top", "$top", {}};
    for (const DictionaryEntry& item : *top->asDictionary()) {
        const std::string* key = item.key->asText();
        if (!key) throw notAnArchive();
        topObject.fields.push_back(Field{*key, item.value});
    }
    return std::unique_ptr<KeyedUnarchiver>(new KeyedUnarchiver(std::move(topObject)));
}

// This mapping belongs to this unarchiver only and is consulted before the global registry. A
// repeated archived name replaces the earlier class, so names stay unique.
void KeyedUnarchiver::setClass(CodingClass cls, std::string_view archivedName) {
    for (auto& [name, mapped] : classMap_) {
        if (name == archivedName) {
            mapped = std::move(cls);
            return;
        }
    }
    classMap_.emplace_back(std::string(archivedName), std::move(cls));
}

// Under raiseException the error is thrown. Otherwise only the first error is kept, and nullopt is
// returned so callers can write `return fail(...)`.
std::optional<Value> KeyedUnarchiver::fail(Error error) {
    if (policy_ == DecodingFailurePolicy::raiseException) throw ArchiveError(std::move(error));
    if (!error_) error_ = std::move(error);
    return std::nullopt;
}

void KeyedUnarchiver::failWithError(Error error) {
    fail(std::move(error));
}

// A missing key yields nullopt without any error. A field that is present but not a class instance
// is reported as corrupt.
std::optional<Value> KeyedUnarchiver::decodeObject(std::string_view key) {
    if (finished_) return std::nullopt;
    const Value* value = fieldOf(current(), key);
    if (!value) return std::nullopt;
    const Object* object = value->asObject();
    if (!object || object->style != ObjectStyle::classInstance) {
        return fail(corrupt("The data couldn’t be read because it isn’t in the correct format."));
    }
    std::optional<CodingClass> cls;
    for (const auto& [name, mapped] : classMap_) {
        if (name == object->className) cls = mapped;
    }
    // The global registry is consulted only when this unarchiver has no mapping for the class
    // name.
    if (!cls) cls = codingClasses::find(object->className);
    if (!cls || !cls->decode) {
        return fail(corrupt("*** -[NSKeyedUnarchiver decodeObjectForKey:]: cannot decode object of class (" +
                            object->className + ") for key (" + std::string(key) +
                            "); the class may be defined in source code or a library that is not linked"));
    }
    if (requiresSecureCoding_ && !cls->supportsSecureCoding) {
        return fail(corrupt("The data couldn’t be read because it isn’t in the correct format. (class " + cls->name +
                            " does not support secure coding)"));
    }
    // While decode runs, current() is this object, so the class's own decode calls read this
    // object's fields. Leave pops the entry even when decode throws.
    reading_.push_back(object);
    struct Leave {
        std::vector<const Object*>& reading;
        ~Leave() { reading.pop_back(); }
    } leave{reading_};
    return cls->decode(*this);
}

// Returns a copy of the raw field, with no class lookup or secure-coding check.
std::optional<Value> KeyedUnarchiver::decodeValue(std::string_view key) const {
    if (finished_) return std::nullopt;
    const Value* value = fieldOf(current(), key);
    if (!value) return std::nullopt;
    return *value;
}

bool KeyedUnarchiver::containsValue(std::string_view key) const {
    return fieldOf(current(), key) != nullptr;
}

}  // namespace vividra::kit
