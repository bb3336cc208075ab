#pragma once
// The last record of a check report whose run was stopped (SIGTERM or SIGINT) before its end;
// the records made before the stop precede it, none made after it. The self-check and the
// delivery check end their reports with it.

namespace vividra::checkReports {

inline constexpr const char* interruptedName = "run-interrupted";
inline constexpr const char* interruptedDetail = "Cancelled by a signal (SIGTERM or SIGINT) before every check had run.";

}  // namespace vividra::checkReports
