#pragma once
// What the user is told when a monitor is present but this user may not open it.
#include <string>
#include <vector>

// The two rule files that identify the monitor and grant the seat's user access to it.
inline constexpr const char* USB_MONITOR_RULES = "60-tenvra7bu-monitor.rules";
inline constexpr const char* USB_ACCESS_RULES = "70-tenvra7bu-uaccess.rules";

// The folders udev reads rules from, the administrator's first.
std::vector<std::string> UdevRuleFolders();

// One text naming the cause (no permission on the USB device node) and the fix. Where both
// rule files are already installed (by the package, say) it says where and what is left to
// do; otherwise it tells how to install them from dist/udev/. Shown once per refusal, never
// retried silently.
std::string UsbAccessDeniedText(const std::vector<std::string>& ruleFolders);
std::string UsbAccessDeniedText();
