#pragma once
// What the user is told when a monitor is present but this user may not open it.
#include <string>

// One text naming the cause (no permission on the USB device node) and the fix (the udev
// rules shipped in dist/udev/). Shown once per refusal, never retried silently.
std::string UsbAccessDeniedText();
