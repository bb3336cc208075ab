// The stand-in X server's socket work.
#include "Support/LoopbackXServer.hpp"

#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Support/UnusedDisplay.hpp"

namespace vividra::test {

namespace {

// poll gives 1 when the one descriptor is ready. A timeout (0) or an error (-1) both count as not
// readable.
bool readableWithinTenSeconds(int descriptor) {
    pollfd ready{descriptor, POLLIN, 0};
    return ::poll(&ready, 1, 10'000) == 1;
}

}  // namespace

LoopbackXServer::LoopbackXServer() {
    // Tries each display number in turn, binding port displayPortBase plus the number, and stops
    // at the first that binds.
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Bound at once, not looked up first, so that no other test takes the port meanwhile.
    for (number_ = firstUnusedDisplay; number_ <= lastUnusedDisplay; ++number_) {
        if (bindToLoopback(listener_, displayPortBase + number_)) break;
    }
    // number_ past the last display means every bind failed.
    if (number_ > lastUnusedDisplay || ::listen(listener_, 4) != 0) {
        ::close(listener_);
        throw std::runtime_error("no loopback port for a stand-in X server");
    }
}

LoopbackXServer::~LoopbackXServer() {
    if (client_ >= 0) ::close(client_);
    ::close(listener_);
}

std::string LoopbackXServer::display() const { return "127.0.0.1:" + std::to_string(number_); }

char LoopbackXServer::takeClient() {
    // Gives 0 when no client connects within 10 s, or sends nothing within 10 s more. Otherwise it
    // gives the first byte of the client's first read, which takes up to 512 bytes.
    if (!readableWithinTenSeconds(listener_)) return 0;
    client_ = ::accept(listener_, nullptr, nullptr);
    char request[512];
    if (client_ < 0 || !readableWithinTenSeconds(client_) || ::recv(client_, request, sizeof request, 0) <= 0) return 0;
    return request[0];
}

void LoopbackXServer::send(const std::string& bytes) const {
    ::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void LoopbackXServer::closeClient() {
    ::close(client_);
    // -1 marks that there is no client, so the destructor does not close it again.
    client_ = -1;
}

bool LoopbackXServer::clientClosed() const {
    char byte = 0;
    // True only when the client closes within 10 s. Data arriving gives false and uses up one
    // byte, and a timeout also gives false.
    return readableWithinTenSeconds(client_) && ::recv(client_, &byte, 1, 0) == 0;
}

}  // namespace vividra::test
