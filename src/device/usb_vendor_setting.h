#pragma once
// The optional USB vendor ID that narrows which devices count as monitors. The monitor is
// known by its product IDs (0x0100-0x010F) and its interface; a site that has other
// devices with those product IDs names its monitors' vendor here. The frame reads it from
// the profile value USB_VENDOR_ID_KEY or the command-line option USB_VENDOR_ID_OPTION
// (the option wins) and hands it to CLibusbBackend. Empty or absent means "any vendor".
#include <cstdint>
#include <optional>
#include <string>

constexpr const char* USB_VENDOR_ID_KEY = "usbVendorId";
constexpr const char* USB_VENDOR_ID_OPTION = "--usb-vendor";

// Reads "1234", "0x1234" or "0X1234" (hexadecimal, 1 to 4 digits, blanks around ignored).
// An empty text gives true with no vendor; anything else unreadable gives false and leaves
// *vendorId untouched, so a typing error is reported instead of silently matching any vendor.
bool ParseUsbVendorId(const std::string& text, std::optional<std::uint16_t>* vendorId);
