#pragma once
// The user-defaults store: small values an application keeps under text keys, one
// store per domain (a bundle identifier). Values are JSON values.
//
// On Linux a domain's store is the JSON object in "<domain>.json" in the XDG config
// folder. The store never reports failures: a value that cannot be read is absent,
// and a change that cannot be written leaves the file as it was.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace vividra::platform {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The value stored under `key`, of any kind; nullopt when there is none.
    virtual std::optional<nlohmann::json> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, const nlohmann::json& value) = 0;
    // Deletes the value under `key`; nothing happens when there is none.
    virtual void removeObject(std::string_view key) = 0;

    // The value read as a Boolean: true and false as stored; a number is true when its
    // whole part is not 0; a text "YES" or "true" (any case) is true, "NO" or "false"
    // false, any other text true when it starts with a non-zero integer ("1", " 7x");
    // anything else, or no value, is false.
    bool boolean(std::string_view key) const;
    // The value read as text: a text as stored, a number as its decimal text (a
    // Boolean as "1" or "0"); nullopt for any other value or none.
    std::optional<std::string> string(std::string_view key) const;
};

// The Linux store: a JSON object in one file.
class JsonFileUserDefaults final : public UserDefaults {
public:
    // Every read goes to the file; nothing is cached.
    explicit JsonFileUserDefaults(std::filesystem::path file);

    // configHome() + "<domain>.json". Throws std::invalid_argument for a domain that
    // is not a plain file name (empty, ".", "..", or holding "/").
    static std::filesystem::path fileFor(std::string_view domain);

    const std::filesystem::path& file() const { return file_; }

    std::optional<nlohmann::json> object(std::string_view key) const override;
    void set(std::string_view key, const nlohmann::json& value) override;
    void removeObject(std::string_view key) override;

private:
    // The stored object: empty when there is no file; nullopt when the file exists but
    // cannot be read or is not a JSON object (such a file is never overwritten).
    std::optional<nlohmann::json> readObject() const;
    // Reads, lets `change` edit the object (it returns whether it changed anything),
    // and writes the object back atomically when it did.
    void update(const std::function<bool(nlohmann::json&)>& change);

    std::filesystem::path file_;
    mutable std::mutex mutex_;
};

// The store of the running application: the domain is the main bundle's
// "CFBundleIdentifier", else the executable's name. Process-wide.
UserDefaults& standardUserDefaults();

// A fake store held in memory, for tests.
class MemoryUserDefaults final : public UserDefaults {
public:
    MemoryUserDefaults() = default;
    MemoryUserDefaults(std::initializer_list<std::pair<const std::string, nlohmann::json>> values)
        : values_(values) {}

    std::optional<nlohmann::json> object(std::string_view key) const override;
    void set(std::string_view key, const nlohmann::json& value) override;
    void removeObject(std::string_view key) override;

    const std::map<std::string, nlohmann::json, std::less<>>& values() const { return values_; }

private:
    std::map<std::string, nlohmann::json, std::less<>> values_;
};

}  // namespace vividra::platform
