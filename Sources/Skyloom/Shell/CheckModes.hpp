#pragma once
// The entry points of the check modes that run inside the application process: each is
// given the model and the run's stop (the energy check also a way to open the main
// window) and reports whether it passed; the rendering of the views reports nothing.
// Also the record with which the self-check and the delivery check report a stopped run.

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

namespace checkModes {

// The last record of a report whose run was stopped (SIGTERM or SIGINT) before its end;
// the records made before the stop precede it, none made after it.
inline constexpr const char* interruptedName = "run-interrupted";
inline constexpr const char* interruptedDetail = "Cancelled by a signal (SIGTERM or SIGINT) before every check had run.";

}  // namespace checkModes

}  // namespace vividra
