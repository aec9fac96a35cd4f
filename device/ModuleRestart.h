#pragma once

// Reaching a module again after its restart, from the window and from tm48ctl alike.
namespace device {

// A module coming up after its restart misses a question or two: each read at its new settings
// is asked this many times before the module counts as not answering there.
inline constexpr int kRelinkTries = 3;

}  // namespace device
