#pragma once
// What the application sets for its process before it makes the Qt application: the
// allocator's bounds (blocks of their own, free space kept) and the settings Qt reads
// from the environment. The view tests and the benchmarks make theirs after the same
// call, so that they run as the application does.

namespace vividra::shell {

// Blocks of 1 MiB and more are mapped on their own, and a heap keeps up to 4 MiB of free
// space for reuse; Qt Multimedia's GStreamer backend; and, unless the environment names
// its own, a window's update request delivered as soon as the event loop is free.
void prepareProcess();

}  // namespace vividra::shell
