#pragma once
// One test of this program run again in a child process with a changed environment, for what
// a process sets once at its start: the session bus, assistive technology being on.

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <optional>

#include "Support/PrivateBus.hpp"

namespace vividra::test {

// Runs `test` (a name for --gtest_filter) in a child of this program with `environment`;
// true when the child ended within `limit` with its expectations held.
bool runTestInChild(const QString& test, const QProcessEnvironment& environment,
                    std::chrono::milliseconds limit = std::chrono::minutes(3));

// Starts at-spi2-core's accessibility bus on `session` (a private session bus), as a desktop
// session does, and gives this process's environment for a child on that session with Qt's
// accessibility on. None, with the test failed, when the accessibility bus does not start.
std::optional<QProcessEnvironment> accessibilityBusEnvironment(const PrivateBus& session);

// This process's environment for a child on `session` with Qt's accessibility on, the
// accessibility bus left to be started on demand (at-spi2-core is activatable there).
QProcessEnvironment accessibilitySessionEnvironment(const PrivateBus& session);

}  // namespace vividra::test
