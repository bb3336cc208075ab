#pragma once
// One running application per user and data folder. The first launch holds a lock and
// listens on a local socket, both in a folder of the user's own; a later launch finds the
// lock taken, hands what it was given to open (URL texts; none means "show yourself") to
// the first over the socket and ends.

#include <QByteArray>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace vividra::shell {

// The message of one hand-over: a 4-byte big-endian length, then a compact JSON array of
// texts.
namespace handOver {
// Longest message body accepted; a longer one closes the connection.
inline constexpr std::size_t maximumBytes = 1 << 20;
QByteArray encode(const std::vector<std::string>& items);
// The texts of a message body (without its length); none unless it is a JSON array of
// texts within the bound.
std::optional<std::vector<std::string>> decode(const QByteArray& body);
}  // namespace handOver

class SingleInstance final : public QObject {
public:
    // "vividra-" and 16 hexadecimal digits of the SHA-256 of the data folder's path, so
    // that launches on different data folders run side by side.
    static std::string name(const std::filesystem::path& dataFolder);
    // The folder of the lock and the socket: "vividra" in the user's runtime folder.
    static std::filesystem::path defaultFolder();

    // Takes the lock "<name>.lock" in `folder` and listens on "<name>.socket" (a socket
    // left by an instance that ended is replaced). Returns none when another process
    // holds the lock. Throws std::system_error when the folder is not the user's own or
    // the lock or the socket cannot be made.
    static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& folder, const std::string& name);

    // Hands `items` to the instance that holds the lock, waiting up to `limit` for it to
    // listen and to confirm. True once it confirmed.
    static bool handOver(const std::filesystem::path& folder, const std::string& name,
                         const std::vector<std::string>& items, std::chrono::milliseconds limit);

    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Called on the main thread with the items of each confirmed hand-over.
    std::function<void(std::vector<std::string>)> onRequest;

    const std::filesystem::path& socketPath() const { return socketPath_; }

private:
    SingleInstance(int lock, std::filesystem::path socketPath);
    void accept();
    void read(QLocalSocket* socket);

    int lock_;
    std::filesystem::path socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace vividra::shell
