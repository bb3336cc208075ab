#pragma once
// Whether a JSON text lists the keys of every object in ascending order, at every level:
// it is read keeping the order of its members.

#include <string>

#include <nlohmann/json.hpp>

namespace vividra::test {

inline bool keysSorted(const nlohmann::ordered_json& value) {
    if (value.is_array()) {
        for (const auto& member : value)
            if (!keysSorted(member)) return false;
    }
    if (!value.is_object()) return true;
    const std::string* previous = nullptr;
    for (const auto& [key, member] : value.items()) {
        if (previous != nullptr && !(*previous < key)) return false;
        if (!keysSorted(member)) return false;
        previous = &key;
    }
    return true;
}

inline bool keysSorted(const std::string& text) { return keysSorted(nlohmann::ordered_json::parse(text)); }

}  // namespace vividra::test
