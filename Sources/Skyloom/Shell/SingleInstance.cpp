/*
 * Keeps one running instance per name and lets later launches hand their arguments to it. `claim`
 * takes an exclusive lock on a file in a private folder, then listens on a local socket beside it;
 * a second claimer gets null and should call `handOver` instead. A message is a 4-byte big-endian
 * length followed by a JSON array of strings. The receiver checks the peer's user and the size,
 * answers with one byte 0x01, and then calls `onRequest`.
 */
#include "Skyloom/Shell/SingleInstance.hpp"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Encoding/JsonReader.hpp"
#include "Platform/FileSystem/Folders.hpp"
#include "Platform/FileSystem/StandardPath.hpp"
#include "WallpaperCore/Diagnostics/Diagnostics.hpp"

namespace vividra::shell {

namespace fs = std::filesystem;

namespace {

// A peer that sends nothing complete within this time is disconnected.
constexpr int kReadLimitMilliseconds = 5000;

QString qtPath(const fs::path& path) { return QString::fromStdString(path.string()); }

// The user id of the process at the other end of a local socket, if the system says.
std::optional<uid_t> peerUser(const QLocalSocket& socket) {
    // SO_PEERCRED is Linux's way of reporting the connecting process's credentials. A failure
    // yields no user, which then never matches.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) !=
        0) {
        return std::nullopt;
    }
    return credentials.uid;
}

std::uint32_t bigEndian(const QByteArray& bytes) {
    std::uint32_t value = 0;
    // Reads the first four bytes as a big-endian number: 00 00 01 02 gives 258. The caller must
    // pass at least four bytes.
    for (int index = 0; index < 4; ++index) value = (value << 8) | static_cast<std::uint8_t>(bytes[index]);
    return value;
}

}  // namespace

QByteArray handOver::encode(const std::vector<std::string>& items) {
    const std::string body = nlohmann::json(items).dump();
    QByteArray message;
    const auto size = static_cast<std::uint32_t>(body.size());
    // The length prefix is written most significant byte first. A 10-byte body gets the prefix 00
    // 00 00 0A.
    for (int shift = 24; shift >= 0; shift -= 8) message.append(static_cast<char>((size >> shift) & 0xFF));
    message.append(body.data(), static_cast<qsizetype>(body.size()));
    return message;
}

std::optional<std::vector<std::string>> handOver::decode(const QByteArray& body) {
    // The size is checked before parsing, so an oversized body is refused without reading its
    // JSON.
    if (static_cast<std::size_t>(body.size()) > maximumBytes) return std::nullopt;
    try {
        const nlohmann::json document = platform::jsonReader::parse(std::string_view(body.data(), body.size()));
        if (!document.is_array()) return std::nullopt;
        std::vector<std::string> items;
        for (const auto& item : document) {
            // A single non-string element refuses the whole message rather than skipping that
            // element.
            if (!item.is_string()) return std::nullopt;
            items.push_back(item.get<std::string>());
        }
        return items;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string SingleInstance::name(const fs::path& dataFolder) {
    const std::string path = platform::standardizedPath(dataFolder).string();
    // `standardizedPath` is applied before hashing, so different spellings of one folder that it
    // reduces to the same path share a name. The first 16 hex characters of the SHA-256 hash keep
    // the socket name short.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Sha256).toHex();
    return "vividra-" + digest.left(16).toStdString();
}

fs::path SingleInstance::defaultFolder() { return platform::folders::runtimeFolder("vividra"); }

std::unique_ptr<SingleInstance> SingleInstance::claim(const fs::path& folder, const std::string& name) {
    if (!platform::folders::ensurePrivateFolder(folder)) {
        throw std::system_error(std::make_error_code(std::errc::permission_denied),
                                "not a private folder of this user: " + folder.string());
    }
    // The lock lasts as long as the process: the system drops it when the process ends,
    // however it ends; children never inherit it.
    const fs::path lockPath = folder / (name + ".lock");
    // O_NOFOLLOW refuses a symbolic link in place of the lock file. O_CLOEXEC keeps the
    // descriptor, and with it the lock, out of child processes.
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + lockPath.string());
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock);
        // EWOULDBLOCK means another process holds the lock. Returning null, rather than throwing,
        // tells the caller to hand over instead.
        if (error == EWOULDBLOCK) return nullptr;
        throw std::system_error(error, std::generic_category(), "cannot lock " + lockPath.string());
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(lock, folder / (name + ".socket")));
    auto* server = new QLocalServer(instance.get());
    // UserAccessOption restricts the socket file's permissions to this user, in addition to the
    // peer check in `accept`.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only an instance that ended leaves a socket behind: whoever holds the lock owns the name.
    QLocalServer::removeServer(qtPath(instance->socketPath_));
    if (!server->listen(qtPath(instance->socketPath_))) {
        throw std::system_error(std::make_error_code(std::errc::address_in_use),
                                "cannot listen on " + instance->socketPath_.string() + ": " +
                                    server->errorString().toStdString());
    }
    // The server is a child of the instance, so the connection and the server both end with it.
    QObject::connect(server, &QLocalServer::newConnection, instance.get(), [raw = instance.get()] { raw->accept(); });
    instance->server_ = server;
    return instance;
}

SingleInstance::SingleInstance(int lock, fs::path socketPath) : lock_(lock), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    // The server is closed before the lock is released, so a new claimer finds no live listener
    // under the name it is about to take.
    if (server_ != nullptr) server_->close();
    ::close(lock_);
}

void SingleInstance::accept() {
    // Every pending connection is taken in one pass, because one signal may stand for several
    // connections.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Only this user's own processes may hand anything over.
        if (peerUser(*socket) != ::geteuid()) {
            Diagnostics::app().error("refused a hand-over from another user");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The timer is a child of the socket and is deleted with it. If it fires, a peer that has
        // not sent a complete message within 5 seconds is cut off.
        auto* limit = new QTimer(socket);
        limit->setSingleShot(true);
        QObject::connect(limit, &QTimer::timeout, socket, [socket] { socket->abort(); });
        limit->start(kReadLimitMilliseconds);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        // Bytes may already have arrived before `readyRead` was connected, so the first read is
        // attempted at once.
        read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket) {
    // `peek` leaves the header in the buffer, so a partial message waits for more bytes and is
    // parsed whole on a later `readyRead`.
    if (socket->bytesAvailable() < 4) return;
    const std::uint32_t length = bigEndian(socket->peek(4));
    // The length is checked before waiting for the body, so a peer cannot make this side buffer
    // more than the maximum.
    if (length > handOver::maximumBytes) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + static_cast<qint64>(length)) return;
    socket->read(4);
    const std::optional<std::vector<std::string>> items = handOver::decode(socket->read(length));
    if (!items) {
        socket->abort();
        return;
    }
    // The acknowledgement is written and flushed before `onRequest` runs, so the sender gets its
    // answer even if handling the request takes time.
    socket->write("\x01", 1);
    socket->flush();
    socket->disconnectFromServer();
    if (onRequest) onRequest(*items);
}

bool SingleInstance::handOver(const fs::path& folder, const std::string& name, const std::vector<std::string>& items,
                              std::chrono::milliseconds limit) {
    const QString path = qtPath(folder / (name + ".socket"));
    QElapsedTimer elapsed;
    elapsed.start();
    // `left` is the time remaining of `limit`, clamped at 0. Each wait below uses what remains, so
    // the whole hand-over stays within `limit`.
    const auto left = [&] { return static_cast<int>(std::max<qint64>(0, limit.count() - elapsed.elapsed())); };
    QLocalSocket socket;
    // The instance holding the lock may not listen yet: it is starting.
    while (true) {
        // Connecting is retried every 50 ms until the time runs out, which covers an instance that
        // holds the lock but is not listening yet.
        socket.connectToServer(path);
        if (socket.waitForConnected(left())) break;
        if (left() == 0) return false;
        QThread::msleep(50);
    }
    socket.write(handOver::encode(items));
    if (!socket.waitForBytesWritten(left())) return false;
    // Reading loops until at least one byte arrives or the time runs out.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(left())) return false;
    }
    // Success means exactly the acknowledgement byte 0x01. A closed connection or any other byte
    // gives false.
    return socket.read(1) == QByteArray("\x01", 1);
}

}  // namespace vividra::shell
