#pragma once
// The pixel layout the X server keeps for the root window's depth.

namespace vividra::x11 {

class Connection;

// Whether drawables of the root depth take 32-bit pixels as they lie in memory here: blue
// in the lowest byte, least significant byte first, no padding between pixels (the layout
// of QImage::Format_RGB32 and of the extension's buffers).
bool rootTakesBgrx(const Connection& x);

}  // namespace vividra::x11
