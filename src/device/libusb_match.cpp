/*
 * Decides from descriptors alone whether a device is a monitor and, if so, records how to reach
 * it. The checks run from cheap to costly: product and vendor ID first, then the configuration's
 * interface 0 and its endpoints. The bus location is worked out last, for the device path, and the
 * caller's match is written only once everything has passed.
 */
#include "device/libusb_match.h"

#include <libusb.h>

namespace {

constexpr std::uint16_t MONITOR_PACKET_SIZE = 64;

// Interface 0, setting 0: vendor-specific with exactly one bulk IN and one bulk OUT endpoint,
// both of 64 bytes.
bool MatchInterface(const libusb_config_descriptor* config, CLibusbMonitorMatch* match) {
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& itf = config->interface[i];
        // Interface 0 is found by its number, not its place in the array; the count test comes
        // first because altsetting[0] exists only if there is a setting.
        if (itf.num_altsetting < 1 || itf.altsetting[0].bInterfaceNumber != 0) {
            continue;
        }
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        if (alt.bInterfaceClass != LIBUSB_CLASS_VENDOR_SPEC || alt.bNumEndpoints != 2) {
            return false;
        }
        int inCount = 0;
        int outCount = 0;
        for (int e = 0; e < alt.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[e];
            // Bits 0 to 10 of wMaxPacketSize hold the size; the mask drops the higher bits, which
            // carry other information.
            if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK ||
                (ep.wMaxPacketSize & 0x07FF) != MONITOR_PACKET_SIZE) {
                return false;
            }
            // The top bit of the address gives the direction: 0x81 is IN, 0x01 is OUT.
            if (ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) {
                ++inCount;
                match->inEndpoint = ep.bEndpointAddress;
            } else {
                ++outCount;
                match->outEndpoint = ep.bEndpointAddress;
            }
        }
        // Two endpoints of the same direction also reach this point, so each count must be exactly
        // one.
        return inCount == 1 && outCount == 1;
    }
    return false;
}

} // namespace

std::string LibusbLocation(libusb_device* device) {
    // USB allows at most seven ports in a chain, so eight entries suffice.
    std::uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    std::string location = std::to_string(libusb_get_bus_number(device));
    if (count <= 0) {
        // A device without a port chain (a root hub): its address is all there is.
        return location + "-a" + std::to_string(libusb_get_device_address(device));
    }
    // Bus 3 with ports 1 and 4 gives "3-1.4".
    for (int i = 0; i < count; ++i) {
        location += (i == 0 ? "-" : ".") + std::to_string(ports[i]);
    }
    return location;
}

bool LibusbMatchMonitor(libusb_device* device, std::optional<std::uint16_t> vendorId,
                        CLibusbMonitorMatch* match) {
    libusb_device_descriptor desc;
    if (libusb_get_device_descriptor(device, &desc) != LIBUSB_SUCCESS) {
        return false;
    }
    // Without a vendorId, any vendor passes.
    if (!IsMonitorProductId(desc.idProduct) || (vendorId && desc.idVendor != *vendorId)) {
        return false;
    }
    libusb_config_descriptor* config = nullptr;
    int rc = libusb_get_active_config_descriptor(device, &config);
    if (rc != LIBUSB_SUCCESS) {
        // Not configured (yet), or already unplugged so that the system no longer says which
        // configuration was active: judge it by its first one, which libusb keeps.
        config = nullptr;
        rc = libusb_get_config_descriptor(device, 0, &config);
    }
    if (rc != LIBUSB_SUCCESS || config == nullptr) {
        return false;
    }
    // MatchInterface may store endpoints before it fails, so it fills a local and *match stays
    // untouched on failure.
    CLibusbMonitorMatch found;
    const bool ok = MatchInterface(config, &found);
    // Freed before the result is tested, so both outcomes release it; found holds copies only.
    libusb_free_config_descriptor(config);
    if (!ok) {
        return false;
    }
    found.vendorId = desc.idVendor;
    found.info.productId = desc.idProduct;
    found.info.path = MakeUsbDevicePath(desc.idVendor, desc.idProduct, LibusbLocation(device));
    *match = found;
    return true;
}
