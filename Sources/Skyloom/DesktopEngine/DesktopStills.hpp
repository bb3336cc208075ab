#pragma once
// What the engine needs of the still maker: the JPEG still of a video, made once.

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <stop_token>

namespace vividra {

class DesktopStills {
public:
    virtual ~DesktopStills() = default;
    virtual QCoro::Task<std::filesystem::path> image(std::filesystem::path video, std::stop_token stop) = 0;
};

}  // namespace vividra
