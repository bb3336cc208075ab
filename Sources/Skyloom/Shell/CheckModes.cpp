/*
 * Fills the table of check entry points, each field a lambda that hands the model and the run's
 * stop token to that check's run. The energy entry is the only one shaped differently.
 */
#include "Skyloom/Shell/CheckModes.hpp"

#include <utility>

#include "Skyloom/Benchmark/Benchmark.hpp"
#include "Skyloom/DeliveryCheck/DeliverySelfCheck.hpp"
#include "Skyloom/ViewRendering/RenderEvidence.hpp"
#include "Skyloom/EnergyCheck/EnergyCheck.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/SelfCheck/SelfCheck.hpp"

namespace vividra {

CheckModes CheckModes::standard() {
    return CheckModes{
        .renderViews = [](AppModel& model, std::stop_token stop) { return RenderEvidence::run(model, stop); },
        .benchmark = [](AppModel& model, std::stop_token stop) { return Benchmark::run(model, stop); },
        .deliveryCheck = [](AppModel& model, std::stop_token stop) { return DeliverySelfCheck::run(model, stop); },
        .energy = [](AppModel& model, std::function<void()> openWindow, std::stop_token stop) {
            // The energy check gets its stop through its sampling options rather than as an
            // argument. The sampling is built from the model's scheduler, takes over the stop
            // token, and then goes with the window opener into the run's options.
            EnergyCheck::Sampling sampling = EnergyCheck::Sampling::system(model.scheduler());
            sampling.stop = std::move(stop);
            return EnergyCheck::run(model, std::move(openWindow), {.sampling = sampling});
        },
        .selfCheck = [](AppModel& model, std::stop_token stop) { return SelfCheck::run(model, stop); },
    };
}

}  // namespace vividra
