#include "device/usb_access_text.h"

std::string UsbAccessDeniedText() {
    return "The NX-7B monitor is connected, but this user has no permission to open its "
           "USB device. Install the udev rules from dist/udev/ (60-tenvra7bu-monitor.rules "
           "and 70-tenvra7bu-uaccess.rules) into /etc/udev/rules.d/, run "
           "\"sudo udevadm control --reload && sudo udevadm trigger\", then unplug the "
           "monitor and plug it in again.";
}
