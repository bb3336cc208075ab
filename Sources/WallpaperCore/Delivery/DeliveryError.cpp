/*
 * Builds the user-facing text of each error once, in the constructor, so what() can hand out a
 * stored C string. The four factories give every case except invalidResponse a status of 0. Only
 * invalidResponse puts its HTTP status into the message and into equality.
 */
#include "WallpaperCore/Delivery/DeliveryError.hpp"

#include <fmt/format.h>

namespace vividra {

namespace {

std::string messageFor(DeliveryError::Case kind, std::int64_t status) {
    switch (kind) {
        case DeliveryError::Case::invalidResponse:
            return fmt::format("The download service returned HTTP {}. Please try again.", status);
        case DeliveryError::Case::invalidManifest:
            return "The wallpaper catalog is invalid. The last working catalog has been kept.";
        case DeliveryError::Case::integrity:
            return "The downloaded file did not pass verification. Please try again.";
        case DeliveryError::Case::unavailable:
            return "This wallpaper is not available for download yet.";
    }
    // Reached only when kind holds a value outside the enumerators, because every listed case
    // returns. The message is then empty.
    return {};
}

}  // namespace

DeliveryError::DeliveryError(Case kind, std::int64_t status)
    : kind_(kind), status_(status), message_(messageFor(kind, status)) {}

DeliveryError DeliveryError::invalidResponse(std::int64_t status) { return {Case::invalidResponse, status}; }
DeliveryError DeliveryError::invalidManifest() { return {Case::invalidManifest, 0}; }
DeliveryError DeliveryError::integrity() { return {Case::integrity, 0}; }
DeliveryError DeliveryError::unavailable() { return {Case::unavailable, 0}; }

}  // namespace vividra
