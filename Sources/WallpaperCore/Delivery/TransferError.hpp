#pragma once
// The HTTP client's own failure of a transfer (no connection, a connection lost, a
// time-out, a refused certificate, a body that cannot be written, ...). It reaches the
// requester unchanged; `what()` describes the failure.

#include <exception>
#include <optional>
#include <string>

namespace vividra {

class TransferError : public std::exception {
public:
    // `code` is libcurl's CURLcode of the failure; `resumeData` the bytes from which a
    // later transfer of the same address can continue, when the client could keep them.
    TransferError(int code, std::string message, std::optional<std::string> resumeData = std::nullopt)
        : code_(code), message_(std::move(message)), resumeData_(std::move(resumeData)) {}

    int code() const noexcept { return code_; }
    const std::optional<std::string>& resumeData() const noexcept { return resumeData_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
    std::optional<std::string> resumeData_;
};

}  // namespace vividra
