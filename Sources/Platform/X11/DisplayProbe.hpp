#pragma once
// Whether an X display answers: the connection set-up a client makes (the server's
// greeting, with the authorisation the environment gives), bounded in time, so that a
// launch can tell a display it can use from one that would never let it start.

#include <chrono>
#include <string>

namespace vividra::x11 {

// True when the X display `name` (":0", "host:10.0", as DISPLAY names it) accepts a
// connection within `bound`: reached, set up and authorised, as a client's connection
// would be. A display that refuses or fails the set-up, or has not answered when `bound`
// has passed, does not answer. The attempt runs on a thread of its own; one still waiting
// at the bound is left to end by itself, closing what it opened.
bool displayAnswers(const std::string& name, std::chrono::milliseconds bound);

}  // namespace vividra::x11
