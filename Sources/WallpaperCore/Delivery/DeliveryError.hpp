#pragma once
// The error of catalogue and download failures. `what()` is the text the user sees.

#include <cstdint>
#include <exception>
#include <string>

namespace vividra {

class DeliveryError : public std::exception {
public:
    enum class Case {
        invalidResponse,  // the service answered with a status other than 200 or 206, or not over HTTP
        invalidManifest,  // a catalogue document or one of its asset entries breaks the rules
        integrity,        // a file does not match its catalogue entry
        unavailable,      // there is nothing to download (no body, or no entry in the catalogue)
    };

    // `status` is the HTTP status, 0 when there was no HTTP response.
    static DeliveryError invalidResponse(std::int64_t status);
    static DeliveryError invalidManifest();
    static DeliveryError integrity();
    static DeliveryError unavailable();

    Case kind() const noexcept { return kind_; }
    // The HTTP status of `invalidResponse`; 0 for the other cases.
    std::int64_t status() const noexcept { return status_; }

    const char* what() const noexcept override { return message_.c_str(); }

    bool operator==(const DeliveryError& other) const noexcept {
        return kind_ == other.kind_ && status_ == other.status_;
    }

private:
    DeliveryError(Case kind, std::int64_t status);

    Case kind_;
    std::int64_t status_;
    std::string message_;
};

}  // namespace vividra
