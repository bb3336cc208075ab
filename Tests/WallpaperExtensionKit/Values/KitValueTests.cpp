// The value tree, its codec and reading by reflection: every kind survives the wire and
// stays apart from its look-alikes, hostile bytes end in a transport error (never a
// crash or a runaway allocation), and reflection presents children as a reader walks them.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "WallpaperExtensionKit/Values/ValueCodec.hpp"

namespace vividra::kit {
namespace {

// Gives a test a real, anonymous in-memory file to carry as a descriptor value; MFD_CLOEXEC keeps
// it out of spawned processes.
Descriptor memoryFile() {
    const int fd = ::memfd_create("kit-test", MFD_CLOEXEC);
    // A failed create is recorded without stopping the test, so a negative descriptor may then be
    // adopted.
    EXPECT_GE(fd, 0);
    return Descriptor::adopt(fd);
}

// Shorthand for a structure-style object with the given type name and labelled fields; the
// description defaults to empty.
Value structure(std::string name, std::vector<Field> fields, std::string description = {}) {
    return Value::object(Object{ObjectStyle::structure, std::move(name), std::move(description), std::move(fields)});
}

// Round-trips one value of every kind. It checks that the first encoded byte is the kind's numeric
// tag, and that decoding with the passed descriptors rebuilds an equal value.
TEST(KitValueCodec, EveryKindSurvivesTheWireWithItsTag) {
    const Descriptor file = memoryFile();
    // Dereferenced unchecked because the literal is a well-formed id.
    const Uuid uuid = *Uuid::parse("1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633c");
    const std::vector<std::pair<Value::Kind, Value>> cases{
        {Value::Kind::boolean, Value::boolean(true)},
        {Value::Kind::unsigned32, Value::unsigned32(0xFFFFFFFFu)},
        {Value::Kind::signed64, Value::signed64(-9'000'000'000'000LL)},
        {Value::Kind::real, Value::real(2.5)},
        {Value::Kind::size, Value::size(2560, 1440)},
        {Value::Kind::text, Value::text("Vividra \u2014 Video Wallpapers")},
        {Value::Kind::bytes, Value::bytes({0, 255, 0x22})},
        {Value::Kind::url, Value::url(Url::fileURL("/home/a b/cache", true))},
        {Value::Kind::uuid, Value::uuid(uuid)},
        {Value::Kind::list, Value::list({Value::text("a"), Value::unsigned32(1)})},
        {Value::Kind::dictionary,
         Value::dictionary({{Value::text("shuffleFrequency"), Value::enumeration("picker", Value::text("oneHour"))},
                            {Value::signed64(3), Value::none()}})},
        {Value::Kind::enumeration, Value::enumeration("locked")},
        {Value::Kind::optional, Value::some(Value::none())},
        {Value::Kind::error, Value::error(Error{"SkyloomExtension", 4, "Failed to create remote CAContext"})},
        {Value::Kind::object,
         Value::object(Object{ObjectStyle::classInstance, "WallpaperIDXPC", "WallpaperIDXPC(id)",
                              {{"id", Value::uuid(uuid)}, {std::nullopt, structure("Inner", {{"x", Value::real(1)}})}}})},
        {Value::Kind::descriptor, Value::descriptor(file)},
    };
    // Ties the table to the enumeration, so adding a kind without a case here fails before any
    // round-trip runs.
    ASSERT_EQ(cases.size(), Value::kindCount);
    for (const auto& [kind, value] : cases) {
        // Names the kind in every failure message from this iteration.
        SCOPED_TRACE(std::string(kindName(kind)));
        EXPECT_EQ(value.kind(), kind);
        const EncodedValue encoded = valueCodec::encode(value);
        ASSERT_FALSE(encoded.bytes.empty());
        // Pins each tag to its enumerator's value, so renumbering the kinds breaks this test.
        EXPECT_EQ(encoded.bytes[0], static_cast<std::uint8_t>(kind));
        // Descriptors travel beside the bytes rather than inside them, so the decoder needs both.
        EXPECT_EQ(valueCodec::decode(encoded.bytes, encoded.descriptors), value);
    }
}

// Values of different kinds never compare equal, even when their contents look alike, and decoding
// keeps the kind instead of converting it.
TEST(KitValueCodec, LookAlikeKindsStayApart) {
    EXPECT_NE(Value::unsigned32(7), Value::signed64(7));
    EXPECT_NE(Value::real(7), Value::signed64(7));
    EXPECT_NE(Value::text("file:///x"), Value::url(Url{"file:///x"}));
    EXPECT_NE(Value::text("ab"), Value::bytes({'a', 'b'}));
    // An absent value differs from a present optional that holds an absent one.
    EXPECT_NE(Value::none(), Value::some(Value::none()));
    // A case with an empty text payload differs from the same case with no payload.
    EXPECT_NE(Value::enumeration("picker"), Value::enumeration("picker", Value::text("")));
    const Value decoded = valueCodec::decode(valueCodec::encode(Value::unsigned32(7)).bytes);
    // 7 fits both types, yet an unsigned32 is not read back as a signed64.
    EXPECT_FALSE(decoded.asSigned64());
    EXPECT_EQ(decoded.asUnsigned32(), 7u);
    // A real keeps its exact bits, also for values that text would round.
    const Value tiny = Value::real(0.1 + 0.2);
    EXPECT_EQ(valueCodec::decode(valueCodec::encode(tiny).bytes), tiny);
}

// Narrows each int literal to a byte, so hostile inputs can be written as plain numbers.
std::vector<std::uint8_t> bytesOf(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// Each case is a byte sequence the decoder must reject with the listed reason, without crashing or
// allocating by a claimed length.
TEST(KitValueCodec, HostileBytesAreATransportError) {
    using Reason = TransportError::Reason;
    const std::vector<std::tuple<std::string, std::vector<std::uint8_t>, Reason>> cases{
        {"empty", {}, Reason::malformed},
        {"unknown tag", bytesOf({16}), Reason::malformed},
        {"cut unsigned", bytesOf({1, 1, 2}), Reason::malformed},
        {"Boolean byte 2", bytesOf({0, 2}), Reason::malformed},
        {"trailing bytes", bytesOf({0, 1, 0}), Reason::malformed},
        {"text not UTF-8", bytesOf({5, 2, 0, 0, 0, 0xC0, 0x80}), Reason::malformed},
        {"surrogate in text", bytesOf({5, 3, 0, 0, 0, 0xED, 0xA0, 0x80}), Reason::malformed},
        {"huge text length", bytesOf({5, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), Reason::malformed},
        {"huge list count", bytesOf({9, 0xFF, 0xFF, 0xFF, 0x7F, 0, 1}), Reason::malformed},
        {"huge dictionary count", bytesOf({10, 0x00, 0x00, 0x10, 0x00}), Reason::malformed},
        {"descriptor never passed", bytesOf({15, 0, 0, 0, 0}), Reason::malformed},
        {"unknown object style", bytesOf({14, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Reason::malformed},
    };
    for (const auto& [name, bytes, reason] : cases) {
        SCOPED_TRACE(name);
        // A decode that returns counts as a failure. An exception of any other type escapes and
        // fails the test too.
        try {
            (void)valueCodec::decode(bytes);
            ADD_FAILURE() << "decoded";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.reason(), reason) << error.what();
        }
    }
}

// Each limit is checked on both sides: encoding refuses to produce what decoding with the same
// limits would refuse.
TEST(KitValueCodec, LimitsBoundDepthValuesBytesAndDescriptors) {
    // A million nested optionals: refused at the depth bound, without recursing a million times.
    std::vector<std::uint8_t> deep;
    // Two bytes per level plus a two-byte leaf make 2,000,002 bytes.
    for (int i = 0; i < 1'000'000; ++i) {
        deep.push_back(12);
        deep.push_back(1);
    }
    deep.push_back(0);
    deep.push_back(1);
    CodecLimits roomy;
    // The byte bound is raised to exactly the input's size, so only the depth bound can reject it.
    roomy.maximumBytes = deep.size();
    EXPECT_THROW((void)valueCodec::decode(deep, {}, roomy), TransportError);

    // Exactly at the depth bound reads; one more level does not.
    CodecLimits limits;
    limits.maximumDepth = 3;
    Value nested = Value::boolean(true);
    // Three optionals around a boolean. Depth counts the wrapping levels, so this tree sits
    // exactly at the bound of 3.
    for (int i = 0; i < 3; ++i) nested = Value::some(std::move(nested));
    const EncodedValue atBound = valueCodec::encode(nested, limits);
    EXPECT_EQ(valueCodec::decode(atBound.bytes, {}, limits), nested);
    // A fourth wrapper makes depth 4, one past the bound.
    const Value tooDeep = Value::some(nested);
    try {
        (void)valueCodec::encode(tooDeep, limits);
        ADD_FAILURE() << "encoded";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.reason(), TransportError::Reason::limitExceeded);
    }
    // The tree is encoded with default limits, and a reader limited to depth 3 still refuses it.
    EXPECT_THROW((void)valueCodec::decode(valueCodec::encode(tooDeep).bytes, {}, limits), TransportError);

    // Many small values in a flat list.
    CodecLimits fewValues;
    fewValues.maximumValues = 10;
    // The ten booleans together with the list itself exceed a bound of ten values.
    const Value wide = Value::list(List(10, Value::boolean(false)));
    EXPECT_THROW((void)valueCodec::encode(wide, fewValues), TransportError);
    EXPECT_THROW((void)valueCodec::decode(valueCodec::encode(wide).bytes, {}, fewValues), TransportError);

    // Bytes.
    CodecLimits small;
    small.maximumBytes = 16;
    // This pair pins the byte bound one payload byte apart: 11 content bytes fit in 16 encoded
    // bytes, 12 do not.
    EXPECT_THROW((void)valueCodec::encode(Value::bytes(Bytes(12)), small), TransportError);
    EXPECT_NO_THROW((void)valueCodec::encode(Value::bytes(Bytes(11)), small));

    // Descriptors: more than the bound, passed or referred to.
    CodecLimits twoFiles;
    twoFiles.maximumDescriptors = 2;
    const Value three = Value::list({Value::descriptor(memoryFile()), Value::descriptor(memoryFile()),
                                     Value::descriptor(memoryFile())});
    EXPECT_THROW((void)valueCodec::encode(three, twoFiles), TransportError);
    const EncodedValue encoded = valueCodec::encode(three);
    // The reader counts the three passed descriptors against the same bound of two.
    EXPECT_THROW((void)valueCodec::decode(encoded.bytes, encoded.descriptors, twoFiles), TransportError);
    // One passed file referred to three times counts three times.
    const std::vector<std::uint8_t> sameTwice =
        bytesOf({9, 3, 0, 0, 0, 15, 0, 0, 0, 0, 15, 0, 0, 0, 0, 15, 0, 0, 0, 0});
    // Only one descriptor is passed but the list refers to it three times, so counting references,
    // not distinct files, is what rejects this.
    EXPECT_THROW((void)valueCodec::decode(sameTwice, {memoryFile()}, twoFiles), TransportError);
}

// Encoding applies the reader's checks: text and field labels must be valid UTF-8, and a
// descriptor value must hold a descriptor.
TEST(KitValueCodec, WritingRefusesWhatCouldNotBeRead) {
    EXPECT_THROW((void)valueCodec::encode(Value::text(std::string("\xFF", 1))), TransportError);
    // A lone lead byte used as a field label.
    EXPECT_THROW((void)valueCodec::encode(structure("S", {{std::string("\xC3"), Value::none()}})), TransportError);
    // A default-constructed Descriptor holds no file.
    EXPECT_THROW((void)valueCodec::encode(Value::descriptor(Descriptor{})), TransportError);
}

// Builds a nested request and checks the reflection a generic reader would walk: display styles,
// labels, descriptions and underlying values.
TEST(KitValueReflection, ChildrenAndStylesAreThoseAReaderWalks) {
    const Uuid uuid = *Uuid::parse("00000000-0000-0000-0000-00000000002A");
    const Value request = Value::object(Object{
        ObjectStyle::classInstance,
        "WallpaperUpdateRequestXPC",
        "WallpaperUpdateRequestXPC(identifier: \"abc\")",
        {{"request",
          structure("UpdateRequest",
                    {{"presentationMode", Value::enumeration("locked")},
                     {"picker", Value::enumeration("picker", structure("Picker", {{"id", Value::text("oneHour")}}))},
                     {"values", Value::dictionary({{Value::text("k"), Value::uuid(uuid)}})},
                     {"maybe", Value::none()},
                     {std::nullopt, Value::list({Value::some(Value::unsigned32(5))})}})}}});

    const Reflection top(request);
    EXPECT_EQ(top.displayStyle(), DisplayStyle::classInstance);
    EXPECT_EQ(top.description(), "WallpaperUpdateRequestXPC(identifier: \"abc\")");
    // The top-level object's one field, "request", is its only child.
    const auto children = top.children();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].label, "request");
    EXPECT_EQ(children[0].value.displayStyle(), DisplayStyle::structure);

    const auto inner = children[0].value.children();
    // Five fields, the unlabelled list last.
    ASSERT_EQ(inner.size(), 5u);
    // An enum case without payload: no children, its name as description.
    EXPECT_EQ(inner[0].value.displayStyle(), DisplayStyle::enumeration);
    EXPECT_TRUE(inner[0].value.children().empty());
    EXPECT_EQ(inner[0].value.description(), "locked");
    // With payload: one child labelled with the case name.
    const auto payload = inner[1].value.children();
    ASSERT_EQ(payload.size(), 1u);
    EXPECT_EQ(payload[0].label, "picker");
    // The payload's single child is the Picker structure, whose first child holds the text.
    EXPECT_EQ(*payload[0].value.children()[0].value.value(), Value::text("oneHour"));
    // A dictionary entry is a tuple with "key" and "value".
    const auto entries = inner[2].value.children();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].label);
    EXPECT_EQ(entries[0].value.displayStyle(), DisplayStyle::tuple);
    // The tuple made for a dictionary entry has no Value behind it, so value() is null.
    EXPECT_EQ(entries[0].value.value(), nullptr);
    const auto pair = entries[0].value.children();
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(pair[0].label, "key");
    EXPECT_EQ(pair[1].label, "value");
    // text() writes uppercase, which matches the uppercase literal parsed above.
    EXPECT_EQ(pair[1].value.value()->asUuid()->text(), "00000000-0000-0000-0000-00000000002A");
    // The absent optional is a value with no children; a present one has "some".
    EXPECT_EQ(inner[3].value.displayStyle(), DisplayStyle::optional);
    EXPECT_TRUE(inner[3].value.children().empty());
    EXPECT_EQ(inner[3].value.description(), "nil");
    // A field given nullopt as its label is reflected with no label.
    EXPECT_FALSE(inner[4].label);
    const auto items = inner[4].value.children();
    ASSERT_EQ(items.size(), 1u);
    // Each list item is an optional whose present case shows one child labelled "some".
    EXPECT_EQ(items[0].value.children()[0].label, "some");
    EXPECT_EQ(items[0].value.children()[0].value.description(), "5");
}

TEST(KitValueTypes, UrlsUuidsAndDescriptions) {
    const Url url = Url::fileURL("/home/user/.cache/Wallpaper Agent/x#1", true);
    // With the directory flag set, the space becomes %20, '#' becomes %23 and a trailing slash is
    // added.
    EXPECT_EQ(url.text, "file:///home/user/.cache/Wallpaper%20Agent/x%231/");
    // path() decodes the escapes and drops the trailing slash again.
    EXPECT_EQ(url.path(), "/home/user/.cache/Wallpaper Agent/x#1");
    // A URL with another scheme has no file path.
    EXPECT_FALSE(Url{"https://example.com/a"}.path());
    // An escaped NUL cannot be part of a path, so no path results.
    EXPECT_FALSE(Url{"file:///a%00b"}.path());

    // Parsing accepts lowercase digits, and text() writes them uppercase.
    EXPECT_EQ(Uuid::parse("1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633c")->text(), "1B4E28BA-2FA1-4D3B-A3F5-EF19B5A7633C");
    // The same 32 hex digits, but with the hyphens in the wrong places.
    EXPECT_FALSE(Uuid::parse("1b4e28ba2fa1-4d3b-a3f5-ef19b5a7633c-"));
    // A non-hex digit in the last group.
    EXPECT_FALSE(Uuid::parse("1b4e28ba-2fa1-4d3b-a3f5-ef19b5a7633g"));

    // Sizes and reals print with one decimal even when whole; integers do not.
    EXPECT_EQ(describe(Value::size(2560, 1440)), "(2560.0, 1440.0)");
    EXPECT_EQ(describe(Value::real(2)), "2.0");
    EXPECT_EQ(describe(Value::signed64(-3)), "-3");
    // An error with no message gets a generic sentence built from its domain and code.
    EXPECT_EQ(describe(Value::error(Error{"SkyloomExtension", 3, std::nullopt})),
              "The operation couldn\u2019t be completed. (SkyloomExtension error 3.)");
    // An enum case with a payload prints as name(payload).
    EXPECT_EQ(describe(Value::enumeration("picker", Value::text("x"))), "picker(x)");
}

}  // namespace
}  // namespace vividra::kit
