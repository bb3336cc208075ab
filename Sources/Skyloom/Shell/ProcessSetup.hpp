#pragma once
// What the application sets for its process before it makes the Qt application: the
// allocator's bound for blocks of their own and the settings Qt reads from the
// environment. The view tests and the benchmarks make theirs after the same call, so
// that they run as the application does.

namespace vividra::shell {

// Blocks of 1 MiB and more are mapped on their own; Qt Multimedia's GStreamer backend;
// and, unless the environment names its own, a window's update request delivered as soon
// as the event loop is free.
void prepareProcess();

}  // namespace vividra::shell
