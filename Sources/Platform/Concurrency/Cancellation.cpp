/*
 * Supplies the one fixed message that every Cancelled error reports.
 */
#include "Platform/Concurrency/Cancellation.hpp"

namespace vividra::platform {

const char* Cancelled::what() const noexcept { return "The operation was cancelled."; }

}  // namespace vividra::platform
