#pragma once
// The entry points of the check modes that run inside the application process: each is
// given the model and the run's stop (the energy check also a way to open the main
// window) and reports whether it passed; the rendering of the views reports nothing.

#include <qcoro/qcorotask.h>

#include <functional>
#include <stop_token>

namespace vividra {

class AppModel;

struct CheckModes {
    std::function<QCoro::Task<void>(AppModel&, std::stop_token)> renderViews;
    std::function<QCoro::Task<bool>(AppModel&, std::stop_token)> benchmark;
    std::function<QCoro::Task<bool>(AppModel&, std::stop_token)> deliveryCheck;
    std::function<QCoro::Task<bool>(AppModel&, std::function<void()> openWindow, std::stop_token)> energy;
    std::function<QCoro::Task<bool>(AppModel&, std::stop_token)> selfCheck;

    // The entry points of this build: the self-check, the benchmark, the delivery check,
    // the energy check and the rendering of the views.
    static CheckModes standard();
};

}  // namespace vividra
