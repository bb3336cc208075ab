#pragma once
// A stand-in X server on loopback TCP, display "127.0.0.1:N" (port 6000 + N): it takes one
// client and sends what a test tells it, or nothing at all, for the tests of a client
// facing a server that refuses, closes or never greets.

#include <string>

namespace vividra::test {

class LoopbackXServer {
public:
    // Listens on the port of a display number from the range no test display takes.
    // Throws std::runtime_error when every port of the range is taken.
    LoopbackXServer();
    ~LoopbackXServer();
    LoopbackXServer(const LoopbackXServer&) = delete;
    LoopbackXServer& operator=(const LoopbackXServer&) = delete;

    // "127.0.0.1:N". A client that connects waits in the queue until `takeClient`.
    std::string display() const;

    // Takes the first client and reads its set-up request; returns the request's first
    // byte, the client's byte order ('l' or 'B'), or 0 when none came within 10 s.
    char takeClient();
    // Sends `bytes` to the client taken.
    void send(const std::string& bytes) const;
    // Closes the connection to the client taken.
    void closeClient();
    // Whether the client taken closed its end within 10 s.
    bool clientClosed() const;

private:
    int listener_ = -1;
    int client_ = -1;
    int number_ = 0;
};

}  // namespace vividra::test
