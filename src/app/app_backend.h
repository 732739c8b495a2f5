#pragma once
// The USB backend of a session: simulated monitors for --simulate and --tour, otherwise
// libusb, narrowed to one vendor by --usb-vendor or the profile's usbVendorId.
#include <cstdint>
#include <memory>
#include <optional>

#include "app/app_options.h"

class IProfile;
class IPrompt;
class IUsbBackend;

// The vendor filter: the option wins over the profile value. A profile value that is not a
// vendor ID is reported (it never silently matches any vendor) and then ignored.
std::optional<std::uint16_t> ChooseUsbVendor(const CAppOptions& options, const IProfile& profile,
                                             IPrompt& prompt);

// simSpeed paces the simulated monitors (1.0 = a real monitor's pace).
std::unique_ptr<IUsbBackend> MakeUsbBackend(const CAppOptions& options,
                                            std::optional<std::uint16_t> vendorId,
                                            IPrompt& prompt, double simSpeed = 1.0);
