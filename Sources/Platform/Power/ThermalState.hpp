#pragma once
// How hot the machine runs, in the four steps the playback rules know. SysfsThermalZones
// reads /sys/class/thermal (the folder is a parameter for tests); Linux announces no
// change of it, so its readers poll.

#include <filesystem>
#include <mutex>
#include <string_view>

namespace vividra::platform {

enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

class ThermalSensors {
public:
    virtual ~ThermalSensors() = default;
    // Nominal when nothing can be read. Any thread.
    virtual ThermalState state() const = 0;
};

// The hottest step any enabled zone has reached: its temperature at or above a trip point
// of type "passive" is fair, "hot" serious and "critical" critical. Zones whose "mode" is
// "disabled", without a readable "temp", and trip points at or below 0 °C (no real limit)
// count for nothing.
class SysfsThermalZones final : public ThermalSensors {
public:
    explicit SysfsThermalZones(std::filesystem::path root = "/sys/class/thermal") : root_(std::move(root)) {}
    ThermalState state() const override;

    // The step that a trip point of `type` stands for; nominal for any other type.
    static ThermalState stepOfTrip(std::string_view type);

private:
    std::filesystem::path root_;
};

class FakeThermalSensors final : public ThermalSensors {
public:
    ThermalState state() const override {
        std::lock_guard lock(mutex_);
        return state_;
    }
    void set(ThermalState state) {
        std::lock_guard lock(mutex_);
        state_ = state;
    }

private:
    mutable std::mutex mutex_;
    ThermalState state_ = ThermalState::nominal;
};

}  // namespace vividra::platform
