#pragma once
// Reading the agent's request objects by reflection: their classes are the framework's and
// undeclared here, so the readers walk the reflected children (object fields, enum
// payloads, optionals, list items, dictionary entries) and match labels or kinds. None of
// them fails: an unexpected shape yields nothing and the caller takes its default.
//
// A value converts to a UUID only when it is one, and to a text only when it is one.

#include <optional>
#include <string>
#include <string_view>

#include "WallpaperExtensionKit/Values/Value.hpp"

namespace vividra::extension {

// Levels searched below the value given (the value itself is level 0).
inline constexpr int uuidSearchDepth = 7;
inline constexpr int propertySearchDepth = 5;

// The first UUID in the surface identifier, depth first; nothing for an absent identifier.
std::optional<kit::Uuid> extractWallpaperUUID(const std::optional<kit::Value>& id);

// The value itself when it is a UUID, else the first UUID among its children, depth first;
// nothing above depth `uuidSearchDepth`.
std::optional<kit::Uuid> searchUUID(const kit::Value& value, int depth = 0);

// The value of the first child labelled `label` (exact) in depth-first order, a child's
// label tested before its own children are searched; a label is found one to six levels
// below `value` when `depth` starts at 0. A property holding an absent optional is returned
// as that optional (`isNone()`), which is not the nullptr of "not found". The result points
// into `value`'s tree.
const kit::Value* mirrorFindProperty(std::string_view label, const kit::Value& value, int depth = 0);

// The case name of an enum case with a payload (its first child's label); otherwise the
// value's description, which for a case without payload is its name.
std::string enumCaseName(const kit::Value& value);

// The item id of the picker option `optionID` in the request's "optionValues" ▸ "values"
// table: the first entry keyed by the text `optionID` that has a value, whose value is the
// case "picker" whose payload holds a text "id".
std::optional<std::string> extractPickerOptionValue(std::string_view optionID, const std::optional<kit::Value>& request);

// How an argument is written in a log line: a text as it stands, "nil" when absent,
// any other value its description.
std::string argumentText(const std::optional<kit::Value>& value);

// Whether the value is an instance of one of the platform's classes (an object the agent
// passes through, not a value the request reads).
bool isPlatformObject(const std::optional<kit::Value>& value);

}  // namespace vividra::extension
