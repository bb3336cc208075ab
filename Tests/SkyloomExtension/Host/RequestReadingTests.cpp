// The readers of the agent's objects over value trees built like the agent's: a UUID and a
// picker value at several depths and places (objects, lists, dictionaries, enum payloads,
// optionals), labels met first at a deeper level, an absent optional kept apart from a
// missing property, and case names with and without payload.
#include <gtest/gtest.h>

#include "SkyloomExtension/Host/RequestReading.hpp"
#include "WallpaperExtensionKit/Agent/AgentRequests.hpp"

namespace vividra::extension {
namespace {

using kit::Value;

// kit::Uuid::parse yields an optional that is dereferenced here, so both literals must parse; the
// second UUID serves only to show which branch a search returned.
const kit::Uuid first = *kit::Uuid::parse("6F1C2A44-1D7B-4C55-9E3A-2B1F0C9D8E7A");
const kit::Uuid second = *kit::Uuid::parse("0B7E9C21-5A3D-4F60-8E1B-7C2D9A4F3E10");

// Every test tree is built from these structure objects, which all share the same type names; only
// the fields differ, and a field's label may be std::nullopt to make an unlabelled child, as the
// "no UUID" and "unlabelled children" cases do.
Value structure(std::vector<kit::Field> fields) {
    return Value::object(kit::Object{kit::ObjectStyle::structure, "Node", "Node", std::move(fields)});
}
// `value` `levels` levels down, one labelled structure per level.
Value nested(Value value, int levels, const std::string& label = "level") {
    // Each pass wraps the value built so far, so nested(v, 2) is structure{level: structure{level:
    // v}}, with v at depth 2 when the root counts as depth 0; with levels 0 the loop never runs
    // and v comes back as it was.
    for (int level = 0; level < levels; ++level) value = structure({{label, std::move(value)}});
    return value;
}
// A dictionary with a single entry; as the property test shows, the entry is a child of the
// dictionary and its key and value are children of the entry, so the value sits two levels below
// the dictionary.
Value dictionary(Value key, Value value) { return Value::dictionary({kit::DictionaryEntry{std::move(key), std::move(value)}}); }

// Depth counts from the root at 0, and a UUID at depth 7 is the deepest one found; each container
// step adds one level, and a dictionary adds two on the way to its value.
TEST(RequestReading, TheUUIDSearchReachesSevenLevelsThroughEveryKindOfContainer) {
    struct Case {
        const char* name;
        Value tree;
        std::optional<kit::Uuid> expected;
    };
    const Value uuid = Value::uuid(first);
    // Depths traced: nested(list, 6) puts the list at 6 and its item at 7, which is found, while
    // nested(list, 7) puts the item at 8; nested(dictionary, 5) gives dictionary 5, entry 6, value
    // 7; an enum or optional at 6 gives its payload or wrapped value at 7. A UUID in text form
    // does not count, since only uuid values match.
    const Case cases[] = {
        {"the value itself", uuid, first},
        {"seven structures down", nested(uuid, 7), first},
        {"eight structures down", nested(uuid, 8), std::nullopt},
        {"a list's item at level 7", nested(Value::list({Value::text("x"), uuid}), 6), first},
        {"a list's item at level 8", nested(Value::list({uuid}), 7), std::nullopt},
        // A dictionary's value lies two levels below it: the entry, then its "value".
        {"a dictionary value at level 7", nested(dictionary(Value::text("k"), uuid), 5), first},
        {"a dictionary value at level 8", nested(dictionary(Value::text("k"), uuid), 6), std::nullopt},
        {"a dictionary key", dictionary(uuid, Value::text("v")), first},
        {"an enum payload", nested(Value::enumeration("surface", uuid), 6), first},
        {"a present optional", nested(Value::some(uuid), 6), first},
        {"a present optional one level too deep", nested(Value::some(uuid), 7), std::nullopt},
        {"a UUID's text is not a UUID", nested(Value::text(first.text()), 1), std::nullopt},
        {"no UUID", structure({{"a", Value::unsigned32(1)}, {std::nullopt, Value::none()}}), std::nullopt},
        {"the agent's surface id", kit::agentRequests::surfaceID(first), first},
        // Depth first: the deep UUID of the first field wins over the shallow one of the second.
        {"first in depth-first order",
         structure({{"a", nested(Value::uuid(first), 4)}, {"b", Value::uuid(second)}}), first},
        {"a deeper branch too deep is passed over",
         structure({{"a", nested(Value::uuid(first), 7)}, {"b", nested(Value::uuid(second), 6)}}), second},
    };
    // Both readers must give the same answer for every tree, so on a present tree
    // extractWallpaperUUID behaves here as the plain search does.
    for (const Case& c : cases) {
        EXPECT_EQ(searchUUID(c.tree), c.expected) << c.name;
        EXPECT_EQ(extractWallpaperUUID(c.tree), c.expected) << c.name;
    }
    // With no tree at all, the extractor returns no UUID instead of failing.
    EXPECT_EQ(extractWallpaperUUID(std::nullopt), std::nullopt);
    // The second argument sets the depth the start value counts as; at 8 the root already lies
    // past depth 7, so even a UUID at the root is not returned.
    EXPECT_EQ(searchUUID(uuid, 8), std::nullopt) << "a start beyond the bound finds nothing";
}

// mirrorFindProperty returns a pointer into the tree, to the first child whose label equals the
// name exactly, searching depth first; a target child at depth 6 (inside nested(..., 5)) is
// reached and one at depth 7 is not, a level shallower than the UUID search.
TEST(RequestReading, APropertyIsTheFirstLabelledChildInDepthFirstOrder) {
    const Value target = Value::text("found");
    struct Case {
        const char* name;
        Value tree;
        // None here means the search must return a null pointer.
        std::optional<Value> expected;  // none: not found
    };
    // When a child's label matches, that child is returned whole without looking inside it, so the
    // outer "target" wins over the inner one; a dictionary's value is labelled "value", not by its
    // key text, so the last case finds nothing.
    const Case cases[] = {
        {"one level below", structure({{"target", target}}), target},
        {"six levels below", nested(structure({{"target", target}}), 5), target},
        {"seven levels below", nested(structure({{"target", target}}), 6), std::nullopt},
        {"labels are case-sensitive", structure({{"Target", target}}), std::nullopt},
        {"an enum payload is labelled with its case", Value::enumeration("target", target), target},
        // The first field's subtree is searched before the second field is looked at.
        {"met first at a deeper level", structure({{"a", nested(structure({{"target", target}}), 2)},
                                                   {"target", Value::text("shallow")}}),
         target},
        {"a label is tested before its own children",
         structure({{"target", structure({{"target", Value::text("inner")}})}}),
         structure({{"target", Value::text("inner")}})},
        {"unlabelled children are searched", structure({{std::nullopt, structure({{"target", target}})}}), target},
        {"inside a list", Value::list({Value::unsigned32(1), structure({{"target", target}})}), target},
        {"a dictionary entry's value is labelled", dictionary(Value::text("k"), target), std::nullopt},
    };
    // The presence check is an ASSERT so that a null pointer is never dereferenced on the next
    // line; found values are compared by equality, not by address.
    for (const Case& c : cases) {
        const Value* found = mirrorFindProperty("target", c.tree);
        ASSERT_EQ(found != nullptr, c.expected.has_value()) << c.name;
        if (found) EXPECT_EQ(*found, *c.expected) << c.name;
    }
    // A dictionary's entries are tuples whose children are labelled "key" and "value".
    const Value table = dictionary(Value::text("k"), target);
    // Checked first so that the dereference which follows is of a real element.
    ASSERT_NE(mirrorFindProperty("value", table), nullptr);
    EXPECT_EQ(*mirrorFindProperty("value", table), target);
    // The entry's key is found the same way, under the label "key".
    EXPECT_EQ(*mirrorFindProperty("key", table), Value::text("k"));
}

// A property whose value is an absent optional is a hit: the search stops at the first "mode" even
// though "other" holds a later one with text, so callers can tell "set to nothing" from "not
// there".
TEST(RequestReading, APropertyHoldingAnAbsentOptionalIsFoundAndHoldsNothing) {
    const Value tree = structure({{"mode", Value::none()}, {"other", structure({{"mode", Value::text("later")}})}});
    const Value* mode = mirrorFindProperty("mode", tree);
    ASSERT_NE(mode, nullptr) << "found, not missing";
    // Telling the two apart rests on the returned value being none, not on the pointer being null.
    EXPECT_TRUE(mode->isNone());
    // An absent optional has no children, so any search under it finds nothing.
    EXPECT_EQ(mirrorFindProperty("anything", *mode), nullptr);
    EXPECT_EQ(mirrorFindProperty("missing", tree), nullptr);

    // A present optional comes back whole, still wrapped around its enum rather than unwrapped.
    const Value present = structure({{"mode", Value::some(Value::enumeration("locked"))}});
    ASSERT_NE(mirrorFindProperty("mode", present), nullptr);
    EXPECT_EQ(*mirrorFindProperty("mode", present), Value::some(Value::enumeration("locked")));
}

// enumCaseName gives an enum's case name with or without a payload, even when the payload is none;
// any other value falls back to its description, where a number shows in decimal, a present
// optional as "Optional(...)" and an absent one as "nil".
TEST(RequestReading, ACaseNameIsThePayloadsLabelElseTheDescription) {
    const std::pair<Value, std::string> cases[] = {
        {Value::enumeration("locked"), "locked"},
        {Value::enumeration("picker", structure({{"id", Value::text("oneHour")}})), "picker"},
        {Value::enumeration("custom", Value::none()), "custom"},
        {Value::text("idle"), "idle"},
        {Value::unsigned32(42), "42"},
        {Value::signed64(-3), "-3"},
        {Value::real(1.5), "1.5"},
        {Value::boolean(true), "true"},
        {Value::some(Value::enumeration("locked")), "Optional(locked)"},
        {Value::none(), "nil"},
    };
    // The described value names the failing case in the test output.
    for (const auto& [value, expected] : cases) EXPECT_EQ(enumCaseName(value), expected) << kit::describe(value);
}

// The reader finds "optionValues" and its "values" (not only under "request", as the last case
// shows) and takes the first entry whose key is text equal to the asked key. It returns an id only
// when that entry's value is a "picker" case whose payload holds a text "id" at any depth; any
// other shape of that first entry gives none, even when a later entry would match.
TEST(RequestReading, APickerValueIsTheFirstEntryOfItsKeyWhenThatIsAPickerWithATextId) {
    using kit::agentRequests::Update;
    // The shape the agent sends for a chosen picker option: the "picker" case with a structure
    // carrying the option's id.
    const auto picker = [](const std::string& id) {
        return Value::enumeration("picker", structure({{"id", Value::text(id)}}));
    };
    // Places the given entries at request.optionValues.values, the path the agent's own requests
    // use.
    const auto request = [](kit::Dictionary values) {
        return structure({{"request", structure({{"optionValues", structure({{"values", Value::dictionary(std::move(values))}})}})}});
    };
    struct Case {
        const char* name;
        std::optional<Value> request;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"the agent's update", kit::agentRequests::updateRequest(Update{.shuffleFrequency = "oneHour"}), "oneHour"},
        {"the agent's creation request", [] {
             // The frequency set after forChoice has to reach the request's option values for the
             // reader to find "oneDay".
             auto creation = kit::agentRequests::Creation::forChoice("shuffle-all");
             creation.shuffleFrequency = "oneDay";
             return kit::agentRequests::creationRequest(creation);
         }(),
         "oneDay"},
        {"an update without it", kit::agentRequests::updateRequest(Update{}), std::nullopt},
        {"absent request", std::nullopt, std::nullopt},
        {"no option values", structure({{"request", structure({})}}), std::nullopt},
        {"another key first", request({{Value::text("other"), picker("x")}, {Value::text("shuffleFrequency"), picker("y")}}), "y"},
        {"a key that is not text is skipped",
         request({{Value::unsigned32(1), picker("x")}, {Value::text("shuffleFrequency"), picker("y")}}), "y"},
        {"the first entry of the key decides",
         request({{Value::text("shuffleFrequency"), Value::enumeration("toggle", Value::boolean(true))},
                  {Value::text("shuffleFrequency"), picker("y")}}),
         std::nullopt},
        {"a picker without payload", request({{Value::text("shuffleFrequency"), Value::enumeration("picker")}}), std::nullopt},
        {"an id that is not text",
         request({{Value::text("shuffleFrequency"), Value::enumeration("picker", structure({{"id", Value::unsigned32(3)}}))}}),
         std::nullopt},
        {"an id deeper in the payload",
         request({{Value::text("shuffleFrequency"),
                   Value::enumeration("picker", structure({{"item", structure({{"id", Value::text("deep")}})}}))}}),
         "deep"},
        {"keys are exact", request({{Value::text("ShuffleFrequency"), picker("x")}}), std::nullopt},
        {"values that are a list of tuples-like objects",
         structure({{"optionValues", structure({{"values", Value::list({structure({{"key", Value::text("shuffleFrequency")},
                                                                                  {"value", picker("z")}})})}})}}),
         "z"},
    };
    // Every case asks for the same key, so a key that differs only in case counts as absent.
    for (const Case& c : cases) EXPECT_EQ(extractPickerOptionValue("shuffleFrequency", c.request), c.expected) << c.name;
}

// argumentText writes a text argument bare and no argument as "nil"; anything else gets its
// description, so an optional around text shows as "Optional(x)" and is not unwrapped.
TEST(RequestReading, AnArgumentIsWrittenAsItsTextNilOrItsDescription) {
    EXPECT_EQ(argumentText(Value::text("add-video")), "add-video");
    EXPECT_EQ(argumentText(std::nullopt), "nil");
    EXPECT_EQ(argumentText(Value::unsigned32(7)), "7");
    EXPECT_EQ(argumentText(Value::some(Value::text("x"))), "Optional(x)");
}

}  // namespace
}  // namespace vividra::extension
