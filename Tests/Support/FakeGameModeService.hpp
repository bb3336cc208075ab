#pragma once
// A stand-in for the game-mode daemon on a test's private bus (sd-bus): it owns the
// daemon's name and object, counts the games that register and unregister through its
// methods, and announces each change as the daemon does.

#include <cstdint>
#include <memory>
#include <string>

namespace vividra::test {

class BusService;

class FakeGameModeService {
public:
    // Connects to `busAddress` and takes the daemon's name; throws std::runtime_error.
    explicit FakeGameModeService(const std::string& busAddress);
    // Leaves the bus: the name loses its owner.
    ~FakeGameModeService();
    FakeGameModeService(const FakeGameModeService&) = delete;
    FakeGameModeService& operator=(const FakeGameModeService&) = delete;

    // What a game does: calls "RegisterGame" or "UnregisterGame" with its pid over a
    // connection of its own and returns the daemon's answer (0 done, -1 refused).
    static std::int32_t registerGame(const std::string& busAddress, std::int32_t pid);
    static std::int32_t unregisterGame(const std::string& busAddress, std::int32_t pid);

private:
    struct State;
    std::unique_ptr<State> state_;
    // Goes first: its thread runs the callbacks that use the state.
    std::unique_ptr<BusService> service_;
};

}  // namespace vividra::test
