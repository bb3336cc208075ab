#pragma once
// The brightness of the machine's own display panel, 0 the darkest and 1 the brightest.
// SysfsBacklight reads /sys/class/backlight (the folder is a parameter for tests).

#include <filesystem>
#include <mutex>
#include <optional>

namespace vividra::platform {

class Backlight {
public:
    virtual ~Backlight() = default;
    // None when no panel's brightness can be read. Any thread.
    virtual std::optional<float> brightness() const = 0;
};

// The first device in name order with a readable "brightness" and a "max_brightness" above
// 0 (the minimum is 0): brightness over maximum in single precision, not clamped.
class SysfsBacklight final : public Backlight {
public:
    explicit SysfsBacklight(std::filesystem::path root = "/sys/class/backlight") : root_(std::move(root)) {}
    std::optional<float> brightness() const override;

private:
    std::filesystem::path root_;
};

class FakeBacklight final : public Backlight {
public:
    std::optional<float> brightness() const override {
        std::lock_guard lock(mutex_);
        return brightness_;
    }
    void set(std::optional<float> brightness) {
        std::lock_guard lock(mutex_);
        brightness_ = brightness;
    }

private:
    mutable std::mutex mutex_;
    std::optional<float> brightness_;
};

}  // namespace vividra::platform
