/*
 * Formats a device path, appending the location unchanged.
 */
#include "device/usb_backend.h"

#include <cstdio>

std::string MakeUsbDevicePath(std::uint16_t vendorId, std::uint16_t productId,
                              const std::string& location) {
    // 16-bit IDs make this exactly 22 characters plus the terminator.
    char head[32];
    std::snprintf(head, sizeof head, "usb#vid_%04x&pid_%04x#", vendorId, productId);
    return head + location;
}
