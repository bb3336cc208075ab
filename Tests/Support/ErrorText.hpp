#pragma once
// The user-facing text of the error a call throws, for tests of refusal texts.

#include <exception>
#include <string>

#include <gtest/gtest.h>

namespace vividra::test {

// The `what()` of the `Error` that `body` throws; records a test failure and gives the
// empty text when it throws anything else or nothing.
template <class Error, class Body>
std::string errorText(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

}  // namespace vividra::test
