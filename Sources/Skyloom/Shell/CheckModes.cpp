#include "Skyloom/Shell/CheckModes.hpp"

#include <cstdio>
#include <string>

#include "Skyloom/SelfCheck/SelfCheck.hpp"

namespace vividra {

namespace {

QCoro::Task<bool> notBuilt(std::string argument) {
    std::fprintf(stderr, "%s is not part of this build of Vividra.\n", argument.c_str());
    co_return false;
}

}  // namespace

CheckModes CheckModes::standard() {
    return CheckModes{
        .renderViews = [](AppModel&) -> QCoro::Task<void> {
            std::fprintf(stderr, "--render-views is not part of this build of Vividra.\n");
            co_return;
        },
        .benchmark = [](AppModel&) { return notBuilt("--benchmark"); },
        .deliveryCheck = [](AppModel&) { return notBuilt("--delivery-check"); },
        .energy = [](AppModel&, std::function<void()>) { return notBuilt("--energy"); },
        .selfCheck = [](AppModel& model) { return SelfCheck::run(model); },
    };
}

}  // namespace vividra
