/*
 * Reads and writes user defaults. The shared boolean() and string() readers convert whatever JSON
 * value a store's object() returns. JsonFileUserDefaults reads its whole file again under a mutex
 * on every call, and writes a change back atomically only when the change reports one.
 * MemoryUserDefaults keeps its values in a map. standardUserDefaults() builds one file store on
 * first use, named after the main bundle's identifier or else the executable's name.
 */
#include "Platform/FileSystem/UserDefaults.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "Platform/Encoding/JsonReader.hpp"
#include "Platform/System/AppBundle.hpp"
#include "Platform/FileSystem/Files.hpp"
#include "Platform/FileSystem/Folders.hpp"

namespace vividra::platform {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Only A–Z in `text` are lowered and `word` is compared as given, so callers pass `word` in lower
// case; "YES" matches "yes".
bool equalsIgnoringCase(std::string_view text, std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// Whether a text starts (after white space and a sign) with an integer other than 0.
bool startsWithNonZeroInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    // Leading zeros are skipped and the scan stops at the first non-digit: "-007" is true, while
    // "000", "+" and "0x1" are false.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (text[i] != '0') return true;
    }
    return false;
}

std::string decimalText(double value) {
    // Whole numbers below 2^53 in magnitude print with no fraction or exponent (3.0 gives "3");
    // any other value gets to_chars' shortest text that reads back as the same double, such as
    // "0.1" or "1e+300".
    if (std::trunc(value) == value && std::fabs(value) < 9007199254740992.0) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    std::array<char, 32> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), written.ptr);
}

}  // namespace

bool UserDefaults::boolean(std::string_view key) const {
    const auto value = object(key);
    if (!value) return false;
    switch (value->type()) {
        case Json::value_t::boolean:
            return value->get<bool>();
        case Json::value_t::number_integer:
            return value->get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value->get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            // Only the whole part counts: 0.7 is false, -1.5 true.
            return std::trunc(value->get<double>()) != 0.0;
        case Json::value_t::string: {
            const auto& text = value->get_ref<const std::string&>();
            if (equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true")) return true;
            if (equalsIgnoringCase(text, "no") || equalsIgnoringCase(text, "false")) return false;
            // Text that is neither word falls back to its leading integer: "12abc" is true, "0.5"
            // false.
            return startsWithNonZeroInteger(text);
        }
        default:
            return false;
    }
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    switch (value->type()) {
        case Json::value_t::string:
            return value->get<std::string>();
        case Json::value_t::boolean:
            return value->get<bool>() ? "1" : "0";
        case Json::value_t::number_integer:
            return std::to_string(value->get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return std::to_string(value->get<std::uint64_t>());
        case Json::value_t::number_float:
            return decimalText(value->get<double>());
        default:
            return std::nullopt;
    }
}

// ---- JsonFileUserDefaults ------------------------------------------------------

JsonFileUserDefaults::JsonFileUserDefaults(fs::path file) : file_(std::move(file)) {}

fs::path JsonFileUserDefaults::fileFor(std::string_view domain) {
    // The domain must name a single file directly inside configHome(); a NUL inside it would end
    // the name early once it is passed to the system.
    if (domain.empty() || domain == "." || domain == ".." || domain.find('/') != std::string_view::npos ||
        domain.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("A user-defaults domain must be a plain file name.");
    }
    return folders::configHome() / (std::string(domain) + ".json");
}

std::optional<Json> JsonFileUserDefaults::readObject() const {
    std::error_code error;
    // A missing file, checked without error, is an empty store; when exists() itself fails,
    // control falls through to the read below.
    if (!fs::exists(file_, error) && !error) return Json::object();
    try {
        Json stored = jsonReader::parse(files::read(file_));
        // A file that parses to an array or a scalar gives nullopt like an unreadable one, so
        // update() never writes over it.
        if (stored.is_object()) return stored;
    } catch (const fs::filesystem_error&) {
    } catch (const jsonReader::NestingTooDeep&) {
    } catch (const Json::exception&) {
    }
    return std::nullopt;
}

std::optional<Json> JsonFileUserDefaults::object(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto stored = readObject();
    if (!stored) return std::nullopt;
    const auto it = stored->find(key);
    if (it == stored->end()) return std::nullopt;
    return *it;
}

void JsonFileUserDefaults::update(const std::function<bool(Json&)>& change) {
    // The lock spans read, change and write, so two updates through this object never lose each
    // other's change; other processes are not held off.
    const std::lock_guard lock(mutex_);
    auto stored = readObject();
    // An unreadable store or an unchanged object writes nothing, leaving the file exactly as it
    // was.
    if (!stored || !change(*stored)) return;
    try {
        fs::create_directories(file_.parent_path());
        // dump keeps non-ASCII as it is, writes invalid UTF-8 as replacement characters instead of
        // throwing, and the added "\n" ends the file with a line break.
        files::writeAtomically(file_, stored->dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    } catch (const fs::filesystem_error&) {
        // The store reports no failures; the file keeps its earlier content.
    }
}

void JsonFileUserDefaults::set(std::string_view key, const Json& value) {
    update([&](Json& stored) {
        stored[std::string(key)] = value;
        return true;
    });
}

void JsonFileUserDefaults::removeObject(std::string_view key) {
    // erase returns how many keys went, so removing a missing key writes nothing.
    update([&](Json& stored) { return stored.erase(std::string(key)) > 0; });
}

UserDefaults& standardUserDefaults() {
    // A function-local static, built once even with several threads calling; if fileFor throws,
    // the exception reaches the caller and the next call tries again.
    static JsonFileUserDefaults store([] {
        const AppBundle& bundle = AppBundle::main();
        const auto identifier = bundle.identifier();
        return JsonFileUserDefaults::fileFor(identifier ? *identifier : bundle.executable().filename().string());
    }());
    return store;
}

// ---- MemoryUserDefaults ------------------------------------------------------------

std::optional<Json> MemoryUserDefaults::object(std::string_view key) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void MemoryUserDefaults::set(std::string_view key, const Json& value) { values_.insert_or_assign(std::string(key), value); }

void MemoryUserDefaults::removeObject(std::string_view key) {
    // find takes the string_view directly through std::less<>, with no string built for the
    // lookup.
    const auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
}

}  // namespace vividra::platform
