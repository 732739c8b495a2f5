#include "device/usb_access_text.h"

#include <sys/stat.h>

namespace {

// The first folder that holds the file, as "folder/name"; empty when none does.
std::string FindRule(const std::vector<std::string>& folders, const char* name) {
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            return path;
        }
    }
    return {};
}

const char* const RELOAD = "\"sudo udevadm control --reload && sudo udevadm trigger\"";

} // namespace

std::vector<std::string> UdevRuleFolders() {
    return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
            "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
}

std::string UsbAccessDeniedText(const std::vector<std::string>& ruleFolders) {
    const std::string monitor = FindRule(ruleFolders, USB_MONITOR_RULES);
    const std::string access = FindRule(ruleFolders, USB_ACCESS_RULES);
    const std::string head = "The NX-7B monitor is connected, but this user has no permission to "
                             "open its USB device. ";
    if (!monitor.empty() && !access.empty()) {
        // Installed (the package puts them in /usr/lib/udev/rules.d): copying them again would
        // not help; what is left is making udev apply them, and the seat rule.
        return head + "The udev rules are installed (" + monitor + " and " + access +
               "). Run " + RELOAD +
               ", then unplug the monitor and plug it in again. Access is given to the user "
               "logged in at this computer's screen; a remote login needs a rule of its own.";
    }
    return head + "Install the udev rules " + USB_MONITOR_RULES + " and " + USB_ACCESS_RULES +
           " (from the package, or from dist/udev/ into /etc/udev/rules.d/), run " + RELOAD +
           ", then unplug the monitor and plug it in again.";
}

std::string UsbAccessDeniedText() {
    return UsbAccessDeniedText(UdevRuleFolders());
}
