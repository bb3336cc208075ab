#include "Skyloom/Shell/CheckModes.hpp"

#include <utility>

#include "Skyloom/Benchmark/Benchmark.hpp"
#include "Skyloom/DeliveryCheck/DeliverySelfCheck.hpp"
#include "Skyloom/ViewRendering/RenderEvidence.hpp"
#include "Skyloom/EnergyCheck/EnergyCheck.hpp"
#include "Skyloom/SelfCheck/SelfCheck.hpp"

namespace vividra {

CheckModes CheckModes::standard() {
    return CheckModes{
        .renderViews = [](AppModel& model) { return RenderEvidence::run(model); },
        .benchmark = [](AppModel& model) { return Benchmark::run(model); },
        .deliveryCheck = [](AppModel& model) { return DeliverySelfCheck::run(model); },
        .energy = [](AppModel& model, std::function<void()> openWindow) {
            return EnergyCheck::run(model, std::move(openWindow));
        },
        .selfCheck = [](AppModel& model) { return SelfCheck::run(model); },
    };
}

}  // namespace vividra
