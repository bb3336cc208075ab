#pragma once
// The keyed archiver and unarchiver of the stand-in framework: objects archived under
// their class names with keyed content, archive bytes, and unarchiving through a map from
// archived class names to the classes that decode them (the framework's own classes among
// them), with the platform's two decoding-failure policies.
//
// An archive is one value tree in the kit's binary form:
//     { "$archiver": "NSKeyedArchiver", "$version": 100000, "$top": { "root": <object> } }
// where an object is a class-instance `Object` value named after its archived class whose
// children are its keyed content in writing order (a nested object, or a property-list
// tree written by `encodeEncodable`).

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"
#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::kit {

// The key of an archive's root object.
inline constexpr std::string_view rootObjectKey = "root";
// The key under which the framework's settings view-model class holds its coded content.
inline constexpr std::string_view settingsViewModelsKey = "WallpaperSettingsViewModels";

// Any coder an object may be handed to encode itself; a keyed archiver is one kind.
class Coder {
public:
    virtual ~Coder() = default;
};

// An object that can be archived: the class name it is registered under and its content.
class Coding {
public:
    virtual ~Coding() = default;
    virtual std::string_view className() const = 0;
    virtual bool supportsSecureCoding() const = 0;
    // Writes the object's content into `coder` (encodeWithCoder:).
    virtual void encode(Coder& coder) const = 0;
};

// A failure of archiving or unarchiving, as the platform's error object.
class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(Error error) : std::runtime_error(error.description()), error_(std::move(error)) {}
    const Error& error() const { return error_; }

private:
    Error error_;
};

class KeyedUnarchiver;

// A class as an unarchiver knows it: its name, whether it supports secure coding, and its
// decoder (initWithCoder:), which reads the object's content from the unarchiver and
// yields the decoded object, or nothing after `failWithError`.
struct CodingClass {
    std::string name;
    bool supportsSecureCoding = false;
    std::function<std::optional<Value>(KeyedUnarchiver&)> decode;
};

// The process's classes by name, as its class runtime registers them: an unarchiver
// decodes an archived class name that its own map lacks with the class registered here.
namespace codingClasses {
void add(CodingClass cls);
std::optional<CodingClass> find(std::string_view name);
}  // namespace codingClasses

// The framework's class `cls` (from its class registry) with the framework's own decoder;
// nothing for a class the framework does not decode. The settings view-model class reads
// the property-list tree under "WallpaperSettingsViewModels" into its "box".
std::optional<CodingClass> frameworkCodingClass(const ClassInfo& cls);
// The tree a decoded framework object holds in its "box"; nothing when it holds none.
std::optional<Value> frameworkCodedContent(const Value& object);

class KeyedArchiver final : public Coder {
public:
    explicit KeyedArchiver(bool requiresSecureCoding);
    bool requiresSecureCoding() const { return requiresSecureCoding_; }

    // Archives `object` under `key` of the object being written (the root object under
    // "root"): its class name and the content its `encode` writes. With secure coding
    // required, an object whose class does not support it is not archived and the
    // archive fails at `encodedData`.
    void encodeObject(const Coding& object, std::string_view key);
    // Archives a property-list tree under `key` of the object being written.
    void encodeValue(Value tree, std::string_view key);
    // Writes `value` with its property-list writer (`value.encode()`) and archives the
    // tree under `key`. The writer's failure (an EncodingError) is passed on; nothing is
    // archived under the key then.
    template <typename Encodable>
    void encodeEncodable(const Encodable& value, std::string_view key) {
        encodeValue(value.encode(), key);
    }

    // The archive's bytes. Throws ArchiveError when an object was refused or the archive
    // cannot be written in the kit's binary form (beyond its limits).
    Bytes encodedData();

    // Archives `root` under "root" and returns the bytes (archivedDataWithRootObject:).
    static Bytes archivedData(const Coding& root, bool requiringSecureCoding);

private:
    bool requiresSecureCoding_;
    std::vector<Object> writing_;  // the objects being written, innermost last
    Object top_;
    std::optional<Error> error_;
};

enum class DecodingFailurePolicy { raiseException, setErrorAndReturn };

class KeyedUnarchiver final : public Coder {
public:
    // An unarchiver over archive bytes (initForReadingFromData:error:); throws
    // ArchiveError when the bytes are not an archive.
    static std::unique_ptr<KeyedUnarchiver> forReading(std::span<const std::uint8_t> data);

    void setRequiresSecureCoding(bool value) { requiresSecureCoding_ = value; }
    void setDecodingFailurePolicy(DecodingFailurePolicy policy) { policy_ = policy; }
    // Decodes objects archived under the class name `archivedName` with `cls`.
    void setClass(CodingClass cls, std::string_view archivedName);

    // The object under `key` of the object being read (at the top, "root" is the root
    // object): its class comes from this unarchiver's map, else from the process's
    // classes, and its decoder reads it. Nothing when the key holds no object, the class
    // is unknown or refused by secure coding, or its decoder failed: the error is then
    // recorded (setErrorAndReturn) or thrown as ArchiveError (raiseException).
    std::optional<Value> decodeObject(std::string_view key);
    // Within a decoder: the property-list tree under `key` of the object being read.
    std::optional<Value> decodeValue(std::string_view key) const;
    bool containsValue(std::string_view key) const;

    // Records a decoder's failure: the first error is kept (failWithError:).
    void failWithError(Error error);
    const std::optional<Error>& error() const { return error_; }
    // Ends decoding; later decodes yield nothing.
    void finishDecoding() { finished_ = true; }

private:
    explicit KeyedUnarchiver(Object top) : top_(std::move(top)) {}
    const Object& current() const { return reading_.empty() ? top_ : *reading_.back(); }
    std::optional<Value> fail(Error error);

    Object top_;
    std::vector<const Object*> reading_;
    std::vector<std::pair<std::string, CodingClass>> classMap_;
    bool requiresSecureCoding_ = true;
    DecodingFailurePolicy policy_ = DecodingFailurePolicy::raiseException;
    std::optional<Error> error_;
    bool finished_ = false;
};

}  // namespace vividra::kit
