#include "Skyloom/Shell/CheckModes.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "Skyloom/Benchmark/Benchmark.hpp"
#include "Skyloom/CheckModes/DeliverySelfCheck.hpp"
#include "Skyloom/CheckModes/RenderEvidence.hpp"
#include "Skyloom/EnergyCheck/EnergyCheck.hpp"

namespace vividra {

namespace {

QCoro::Task<bool> notBuilt(std::string argument) {
    std::fprintf(stderr, "%s is not part of this build of Vividra.\n", argument.c_str());
    co_return false;
}

}  // namespace

CheckModes CheckModes::standard() {
    return CheckModes{
        .renderViews = [](AppModel& model) { return RenderEvidence::run(model); },
        .benchmark = [](AppModel& model) { return Benchmark::run(model); },
        .deliveryCheck = [](AppModel& model) { return DeliverySelfCheck::run(model); },
        .energy = [](AppModel& model, std::function<void()> openWindow) {
            return EnergyCheck::run(model, std::move(openWindow));
        },
        .selfCheck = [](AppModel&) { return notBuilt("--self-check"); },
    };
}

}  // namespace vividra
