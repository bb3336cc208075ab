// The desktop playback settings as the views write them: one field of the state's
// settings per write, stored through one assignment of the state.
#include "Skyloom/Model/AppModel.hpp"

namespace vividra {

namespace {

template <typename Value>
void writeSetting(AppModel& model, Value AppSettings::*field, Value value) {
    AppSettings next = model.state().settings;
    next.*field = value;
    model.setSettings(std::move(next));
}

}  // namespace

void AppModel::setSpeed(float value) { writeSetting(*this, &AppSettings::speed, value); }
void AppModel::setPauseLowPower(bool value) { writeSetting(*this, &AppSettings::pauseLowPower, value); }
void AppModel::setPauseBattery(bool value) { writeSetting(*this, &AppSettings::pauseBattery, value); }
void AppModel::setPauseFullscreen(bool value) { writeSetting(*this, &AppSettings::pauseFullscreen, value); }
void AppModel::setVolume(float value) { writeSetting(*this, &AppSettings::volume, value); }

}  // namespace vividra
