// The value types published by the application model.
#include "Skyloom/Model/ModelTypes.hpp"

#include "WallpaperCore/Support/Uuid.hpp"

namespace vividra {

UserMessage UserMessage::make(std::string title, std::string detail) {
    return UserMessage{uuid::random(), std::move(title), std::move(detail)};
}

}  // namespace vividra
