/*
 * Settles where a session's monitors come from: the vendor filter is chosen first, then handed to
 * the backend that is made. Both steps report trouble through the prompt and carry on, so the
 * caller gets a backend object either way.
 */
#include "app/app_backend.h"

#include "device/libusb_backend.h"
#include "device/usb_vendor_setting.h"
#include "platform/profile.h"
#include "platform/prompt.h"
#include "settings/section.h"
#include "sim/sim_backend.h"

std::optional<std::uint16_t> ChooseUsbVendor(const CAppOptions& options, const IProfile& profile,
                                             IPrompt& prompt) {
    // Returning here leaves the profile unread, so a bad value there raises no box when the option
    // is given.
    if (options.usbVendorGiven) {
        return options.usbVendorId;
    }
    const std::string text = profile.GetString(SectionName(PREF_SECTION_NO), USB_VENDOR_ID_KEY, "");
    std::optional<std::uint16_t> vendorId;
    if (!ParseUsbVendorId(text, &vendorId)) {
        prompt.MessageBox("The setting " + std::string(USB_VENDOR_ID_KEY) + " \"" + text +
                              "\" is not a USB vendor ID (1 to 4 hexadecimal digits, such as "
                              "0x1234).\nMonitors of every vendor are looked for.",
                          "Tenvra7BU", MB_ICONEXCLAMATION);
        // An empty result means no filter, as the message has just told the user.
        return std::nullopt;
    }
    return vendorId;
}

std::unique_ptr<IUsbBackend> MakeUsbBackend(const CAppOptions& options,
                                            std::optional<std::uint16_t> vendorId,
                                            IPrompt& prompt, double simSpeed) {
    if (options.Simulate()) {
        auto sim = std::make_unique<CSimBackend>(simSpeed);
        for (int shown : options.simulated) {
            // Monitors are numbered from 1 in the options and from 0 in the backend: 3 becomes
            // AddMonitor(2). The vendor filter plays no part here.
            sim->AddMonitor(shown - 1);
        }
        return sim;
    }
    auto usb = std::make_unique<CLibusbBackend>(vendorId);
    // The backend is returned even when USB did not start; the box is only a notice, and the
    // pointer is never null.
    if (!usb->IsAvailable()) {
        prompt.MessageBox("USB could not be started, so no monitor can be found.\n"
                          "To try the program without a monitor, start it with --simulate.",
                          "Tenvra7BU", MB_ICONEXCLAMATION);
    }
    return usb;
}
