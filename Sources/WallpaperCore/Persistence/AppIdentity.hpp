#pragma once
// The one text with which the application names itself to the delivery service: the
// "User-Agent" of every HTTP request.

#include <string>

#include "Platform/System/AppBundle.hpp"

namespace vividra::AppIdentity {

// "Vividra/" followed by the bundle's "CFBundleShortVersionString" (for example
// "Vividra/2.1"), or "Vividra/unbundled" when there is no such value, it is not text,
// or the text is empty.
std::string userAgent(const platform::AppBundle& bundle);

// userAgent of the main bundle, computed on first use (safely under concurrent first
// use) and then fixed for the life of the process.
const std::string& userAgent();

}  // namespace vividra::AppIdentity
