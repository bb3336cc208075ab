#include "Platform/System/AppBundle.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <system_error>

#include <plist/plist.h>

#include "Platform/FileSystem/Files.hpp"

namespace vividra::platform {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Larger property lists are refused unread (an Info.plist is a few kilobytes).
constexpr std::size_t kMaximumPropertyListBytes = 8u << 20;

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHandle = std::unique_ptr<void, PlistDeleter>;

// The JSON form of one property-list value; null for kinds JSON does not hold.
// (The tree is walked with libplist's C interface: the C++ binding of libplist 2.2
// builds nested arrays without their items.)
Json toJson(plist_t node) {
    if (node == nullptr) return nullptr;
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return text == nullptr ? Json(nullptr) : Json(std::string(text, length));
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_UINT: {
            // Negative integers are kept in two's complement.
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return static_cast<std::int64_t>(value);
        }
        case PLIST_REAL: {
            double value = 0.0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_ARRAY: {
            Json items = Json::array();
            const std::uint32_t size = plist_array_get_size(node);
            for (std::uint32_t i = 0; i < size; ++i) items.push_back(toJson(plist_array_get_item(node, i)));
            return items;
        }
        case PLIST_DICT: {
            Json object = Json::object();
            plist_dict_iter iterator = nullptr;
            plist_dict_new_iter(node, &iterator);
            for (;;) {
                char* key = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iterator, &key, &value);
                if (value == nullptr) {
                    std::free(key);
                    break;
                }
                if (key != nullptr) object[std::string(key)] = toJson(value);
                std::free(key);
            }
            std::free(iterator);
            return object;
        }
        default:
            return nullptr;
    }
}

}  // namespace

std::optional<Json> propertyListDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaximumPropertyListBytes) return std::nullopt;
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    const PlistHandle root(parsed);
    if (parsed == nullptr || plist_get_node_type(parsed) != PLIST_DICT) return std::nullopt;
    return toJson(parsed);
}

AppBundle::AppBundle(bool bundled, fs::path bundleFolder, fs::path executable)
    : bundled_(bundled), bundleFolder_(std::move(bundleFolder)), executable_(std::move(executable)) {
    if (!bundled_) return;
    try {
        if (auto info = propertyListDictionary(files::read(bundleFolder_ / "Contents" / "Info.plist"))) {
            info_ = std::move(*info);
        }
    } catch (const fs::filesystem_error&) {
        // No readable Info.plist: the bundle has no values.
    }
}

const AppBundle& AppBundle::main() {
    static const AppBundle bundle = [] {
        std::error_code error;
        const fs::path executable = fs::read_symlink("/proc/self/exe", error);
        return forExecutable(error ? fs::path() : executable);
    }();
    return bundle;
}

AppBundle AppBundle::forExecutable(const fs::path& executable) {
    const fs::path macOS = executable.parent_path();
    const fs::path contents = macOS.parent_path();
    if (macOS.filename() == "MacOS" && contents.filename() == "Contents" && contents.parent_path().has_filename()) {
        return AppBundle(true, contents.parent_path(), executable);
    }
    return AppBundle(false, macOS, executable);
}

AppBundle AppBundle::at(const fs::path& bundle) {
    return AppBundle(true, bundle, bundle / "Contents" / "MacOS" / "Vividra");
}

fs::path AppBundle::resourceFolder() const {
    return bundled_ ? bundleFolder_ / "Contents" / "Resources" : bundleFolder_;
}

std::optional<Json> AppBundle::infoValue(std::string_view key) const {
    const auto it = info_.find(key);
    if (it == info_.end() || it->is_null()) return std::nullopt;
    return *it;
}

std::optional<std::string> AppBundle::infoText(std::string_view key) const {
    const auto it = info_.find(key);
    if (it == info_.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace vividra::platform
