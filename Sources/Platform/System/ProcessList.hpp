#pragma once
// The processes of the calling user, by id, and the name each one runs under: how the
// energy check finds its extension and helper processes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vividra::platform {

class ProcessList {
public:
    // The longest name `name` gives, in bytes.
    static constexpr std::size_t nameLimit = 32;

    virtual ~ProcessList() = default;
    // The ids (above 0) of the calling user's processes, in the order the system lists
    // them; empty when the list cannot be read. Another user's processes are left out.
    virtual std::vector<std::int32_t> ids() const = 0;
    // The name of process `pid` as raw bytes (not necessarily UTF-8), at most `nameLimit`
    // of them; none when the process is gone, cannot be read or has no name.
    virtual std::optional<std::string> name(std::int32_t pid) const = 0;
};

// Over a /proc tree: the system's, or a folder laid out like it in tests.
// - ids: the numeric entries in listing order whose "status" gives `user` as the real
//   user id ("Uid:" line, first number).
// - name: the last component of the "exe" link (without the " (deleted)" the kernel adds
//   when the file was replaced), else of the first argument in "cmdline", else "comm"
//   (which the kernel cuts to 15 bytes); then cut to `nameLimit` bytes.
class LinuxProcessList final : public ProcessList {
public:
    // `user`: the calling process's real user id when none.
    explicit LinuxProcessList(std::filesystem::path root = "/proc", std::optional<uid_t> user = std::nullopt);

    std::vector<std::int32_t> ids() const override;
    std::optional<std::string> name(std::int32_t pid) const override;

    // The system's /proc for the calling user.
    static const LinuxProcessList& shared();

private:
    std::filesystem::path root_;
    uid_t user_;
};

}  // namespace vividra::platform
