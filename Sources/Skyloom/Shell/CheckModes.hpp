#pragma once
// The entry points of the check modes that run inside the application process: each is
// given the model (the energy check also a way to open the main window) and reports
// whether it passed; the rendering of the views reports nothing.

#include <qcoro/qcorotask.h>

#include <functional>

namespace vividra {

class AppModel;

struct CheckModes {
    std::function<QCoro::Task<void>(AppModel&)> renderViews;
    std::function<QCoro::Task<bool>(AppModel&)> benchmark;
    std::function<QCoro::Task<bool>(AppModel&)> deliveryCheck;
    std::function<QCoro::Task<bool>(AppModel&, std::function<void()> openWindow)> energy;
    std::function<QCoro::Task<bool>(AppModel&)> selfCheck;

    // The entry points this build has. A mode that is not built says so on standard
    // error and fails; the rendering of the views, which reports nothing, just returns.
    static CheckModes standard();
};

}  // namespace vividra
