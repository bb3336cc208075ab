// The keyed archiver and unarchiver: nested objects, class maps, secure coding, the two
// failure policies, bytes that are no archive, and the framework's own decoder.
#include <gtest/gtest.h>

#include "WallpaperExtensionKit/Coding/KeyedArchive.hpp"
#include "WallpaperExtensionKit/Values/ValueCodec.hpp"

namespace vividra::kit {
namespace {

// An object holding a text and, optionally, one nested object.
class Node final : public Coding {
public:
    // `name` is the class name written to the archive; `child` is not owned and must outlive the
    // node.
    Node(std::string name, std::string text, const Node* child = nullptr, bool secure = true)
        : name_(std::move(name)), text_(std::move(text)), child_(child), secure_(secure) {}
    std::string_view className() const override { return name_; }
    // Lets a test make a node that refuses secure archiving.
    bool supportsSecureCoding() const override { return secure_; }
    void encode(Coder& coder) const override {
        // Throws std::bad_cast under any coder but the keyed archiver.
        auto& archiver = dynamic_cast<KeyedArchiver&>(coder);
        archiver.encodeValue(Value::text(text_), "text");
        // The child key is written only when a child exists, so decoding checks containsValue
        // first.
        if (child_) archiver.encodeObject(*child_, "child");
    }

private:
    std::string name_;
    std::string text_;
    const Node* child_;
    bool secure_;
};

// Decodes a node as the list [text, child…].
CodingClass nodeClass(std::string name, bool secure = true) {
    // The CodingClass holds the decoder's name, its secure flag, and a decode function.
    return CodingClass{std::move(name), secure, [](KeyedUnarchiver& coder) -> std::optional<Value> {
                           // A missing text decodes as an empty Value rather than failing.
                           List items{coder.decodeValue("text").value_or(Value())};
                           if (coder.containsValue("child")) {
                               std::optional<Value> child = coder.decodeObject("child");
                               // A child that fails to decode fails the whole node.
                               if (!child) return std::nullopt;
                               items.push_back(*child);
                           }
                           return Value::list(std::move(items));
                       }};
}

// A two-level archive decodes as [outer, [inner]] through per-name decoders, and nothing is
// decoded after finishDecoding.
TEST(KeyedArchiveTest, NestedObjectsDecodeThroughTheClassMap) {
    const Node leaf("Leaf", "inner");
    const Node root("Root", "outer", &leaf);
    // The true argument makes the archiver refuse classes without secure coding, as the throw
    // further down shows.
    const Bytes archive = KeyedArchiver::archivedData(root, true);

    auto unarchiver = KeyedUnarchiver::forReading(archive);
    // Maps the archived class name "Root" to a decoder; the decoder's own name does not appear in
    // the result.
    unarchiver->setClass(nodeClass("Decoded root"), "Root");
    unarchiver->setClass(nodeClass("Decoded leaf"), "Leaf");
    EXPECT_EQ(unarchiver->decodeObject(rootObjectKey),
              Value::list({Value::text("outer"), Value::list({Value::text("inner")})}));
    EXPECT_EQ(unarchiver->error(), std::nullopt);
    // Once decoding is finished, further decodes give nullopt.
    unarchiver->finishDecoding();
    EXPECT_EQ(unarchiver->decodeObject(rootObjectKey), std::nullopt);
}

TEST(KeyedArchiveTest, AnUnknownClassFailsByThePolicyAndSecureCodingRefusesWhatDoesNotSupportIt) {
    const Node root("Nowhere", "text");
    const Bytes archive = KeyedArchiver::archivedData(root, false);

    auto raising = KeyedUnarchiver::forReading(archive);
    // Under the default policy, a class with no decoder throws.
    EXPECT_THROW(raising->decodeObject(rootObjectKey), ArchiveError);

    auto recording = KeyedUnarchiver::forReading(archive);
    // setErrorAndReturn gives nullopt and leaves an error with code 4864 that names the class.
    recording->setDecodingFailurePolicy(DecodingFailurePolicy::setErrorAndReturn);
    EXPECT_EQ(recording->decodeObject(rootObjectKey), std::nullopt);
    ASSERT_TRUE(recording->error());
    EXPECT_EQ(recording->error()->code, 4864);
    EXPECT_NE(recording->error()->description().find("cannot decode object of class (Nowhere)"), std::string::npos);

    auto secure = KeyedUnarchiver::forReading(archive);
    secure->setDecodingFailurePolicy(DecodingFailurePolicy::setErrorAndReturn);
    // The unarchiver requires secure coding unless told otherwise, so an insecure decoder is
    // refused until that is turned off.
    secure->setClass(nodeClass("Insecure", false), "Nowhere");
    EXPECT_EQ(secure->decodeObject(rootObjectKey), std::nullopt);
    EXPECT_TRUE(secure->error());
    secure->setRequiresSecureCoding(false);
    EXPECT_TRUE(secure->decodeObject(rootObjectKey));

    // The archiver refuses an insecure object when asked for secure coding.
    EXPECT_THROW(KeyedArchiver::archivedData(Node("Insecure", "x", nullptr, false), true), ArchiveError);
    // Registers the decoder in the shared registry, so a fresh unarchiver with no setClass finds
    // it.
    codingClasses::add(nodeClass("Nowhere"));
    EXPECT_TRUE(KeyedUnarchiver::forReading(archive)->decodeObject(rootObjectKey));
}

TEST(KeyedArchiveTest, BytesThatAreNoArchiveAreRefused) {
    // In order: empty bytes, three stray bytes, a dictionary whose $archiver names another
    // archiver, and a plain text value.
    const std::vector<Bytes> refused{
        {},
        {1, 2, 3},
        valueCodec::encode(Value::dictionary({{Value::text("$archiver"), Value::text("Other")}})).bytes,
        valueCodec::encode(Value::text("NSKeyedArchiver")).bytes,
    };
    // forReading itself throws, before any object is decoded.
    for (const Bytes& bytes : refused) EXPECT_THROW(KeyedUnarchiver::forReading(bytes), ArchiveError);
}

TEST(KeyedArchiveTest, TheFrameworkClassKeepsItsTreeInItsBox) {
    // A class description with one reference field named box.
    const ClassInfo cls{"WallpaperSettingsViewModelsXPC", 16, {{"box", 8, FieldKind::reference}}};
    const auto decoder = frameworkCodingClass(cls);
    ASSERT_TRUE(decoder);
    // The same layout under another class name gets no decoder.
    EXPECT_FALSE(frameworkCodingClass(ClassInfo{"WallpaperIDXPC", 16, {{"box", 8, FieldKind::reference}}}));

    // Holder writes its tree under the settings key only when a tree is present.
    struct Holder final : Coding {
        std::optional<Value> tree;
        std::string_view className() const override { return "Holder"; }
        bool supportsSecureCoding() const override { return true; }
        void encode(Coder& coder) const override {
            if (tree) dynamic_cast<KeyedArchiver&>(coder).encodeValue(*tree, settingsViewModelsKey);
        }
    } holder;
    holder.tree = Value::dictionary({{Value::text("desktop"), Value::dictionary({})}});
    auto unarchiver = KeyedUnarchiver::forReading(KeyedArchiver::archivedData(holder, true));
    // The archived class "Holder" decodes through the framework decoder, and the result takes the
    // framework's class name.
    unarchiver->setClass(*decoder, "Holder");
    const auto object = unarchiver->decodeObject(rootObjectKey);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->asObject()->className, "WallpaperSettingsViewModelsXPC");
    // The decoded tree can be read back out of the object's box.
    EXPECT_EQ(frameworkCodedContent(*object), holder.tree);

    // Without a tree the key is missing, and the decoder reports the missing-data error.
    holder.tree.reset();
    auto missing = KeyedUnarchiver::forReading(KeyedArchiver::archivedData(holder, true));
    missing->setClass(*decoder, "Holder");
    missing->setDecodingFailurePolicy(DecodingFailurePolicy::setErrorAndReturn);
    EXPECT_EQ(missing->decodeObject(rootObjectKey), std::nullopt);
    EXPECT_EQ(missing->error()->description(), "The data couldn’t be read because it is missing.");
}

}  // namespace
}  // namespace vividra::kit
