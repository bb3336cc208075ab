#include "Platform/System/ProcessList.hpp"

#include <charconv>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "Platform/System/ProcFiles.hpp"

namespace vividra::platform {

namespace {

namespace fs = std::filesystem;

// A /proc entry's name as a process id: decimal digits only, above 0, fitting 32 bits.
std::optional<std::int32_t> processId(std::string_view entry) {
    if (entry.empty() || entry.front() < '1' || entry.front() > '9') return std::nullopt;
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(entry.data(), entry.data() + entry.size(), pid);
    if (error != std::errc() || end != entry.data() + entry.size() || pid <= 0) return std::nullopt;
    return pid;
}

// The real user id: the first number of the "Uid:" line of a status text.
std::optional<uid_t> realUser(std::string_view status) {
    const auto ids = procFiles::statusField(status, "Uid");
    if (!ids) return std::nullopt;
    uid_t user = 0;
    const auto [end, error] = std::from_chars(ids->data(), ids->data() + ids->size(), user);
    if (error != std::errc() || end == ids->data()) return std::nullopt;
    return user;
}

std::string_view lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> linkTarget(const fs::path& link) {
    std::error_code error;
    fs::path target = fs::read_symlink(link, error);
    if (error) return std::nullopt;
    return target.string();
}

}  // namespace

LinuxProcessList::LinuxProcessList(fs::path root, std::optional<uid_t> user)
    : root_(std::move(root)), user_(user.value_or(::getuid())) {}

std::vector<std::int32_t> LinuxProcessList::ids() const {
    std::vector<std::int32_t> result;
    std::error_code error;
    fs::directory_iterator entry(root_, error);
    if (error) return {};
    for (; entry != fs::directory_iterator(); entry.increment(error)) {
        const auto pid = processId(entry->path().filename().string());
        if (!pid) continue;
        // A process that ended since the listing has no status any more: it is left out.
        const auto status = procFiles::read(entry->path() / "status");
        if (!status || realUser(*status) != user_) continue;
        result.push_back(*pid);
    }
    if (error) return {};
    return result;
}

std::optional<std::string> LinuxProcessList::name(std::int32_t pid) const {
    if (pid <= 0) return std::nullopt;
    const fs::path folder = root_ / std::to_string(pid);
    std::string name;
    if (auto executable = linkTarget(folder / "exe")) {
        // The kernel marks an executable that was replaced or removed since it started.
        constexpr std::string_view deleted = " (deleted)";
        if (std::string_view(*executable).ends_with(deleted)) executable->resize(executable->size() - deleted.size());
        name = lastComponent(*executable);
    }
    if (name.empty()) {
        if (const auto arguments = procFiles::read(folder / "cmdline")) {
            const std::string_view first(arguments->c_str());  // up to the first NUL
            name = lastComponent(first);
        }
    }
    if (name.empty()) {
        if (auto command = procFiles::read(folder / "comm")) {
            if (!command->empty() && command->back() == '\n') command->pop_back();
            name = std::move(*command);
        }
    }
    if (name.empty()) return std::nullopt;
    if (name.size() > nameLimit) name.resize(nameLimit);
    return name;
}

const LinuxProcessList& LinuxProcessList::shared() {
    static const LinuxProcessList list;
    return list;
}

}  // namespace vividra::platform
