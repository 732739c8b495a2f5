/*
 * Turns the argument list into a CAppOptions, and builds the help text and the arguments for a
 * copy bound to another monitor. ParseAppOptions reads the arguments from left to right into a
 * local result and then checks which options may go together. The order of those checks matters,
 * because some of them fill in the simulated monitors or the flag that a later one tests. The
 * caller's options are assigned only when everything has passed.
 */
#include "app/app_options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "device/usb_vendor_setting.h"
#include "study/store_address.h"

namespace {

// Limits the length of the list, which the range 1 to 16 does not do by itself because numbers may
// repeat.
constexpr std::size_t kMaxSimulated = 16;

// "3", "1,2,5": device numbers 1..16, repeats allowed (two monitors may share a number).
bool ParseDeviceNumbers(const std::string& text, std::vector<int>& numbers) {
    // A failed call leaves the items read before the bad one: "1,2,x" returns false with 1 and 2
    // in numbers.
    numbers.clear();
    std::size_t pos = 0;
    while (true) {
        std::size_t comma = text.find(',', pos);
        std::string item = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        int value = 0;
        // from_chars accepts no leading space or plus sign and reports overflow in ec. It stops
        // quietly at the first character that is not a digit, so comparing end with the item's end
        // is what refuses "3x".
        auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        if (item.empty() || ec != std::errc() || end != item.data() + item.size() || value < 1 ||
            value > 16 || numbers.size() == kMaxSimulated) {
            return false;
        }
        numbers.push_back(value);
        if (comma == std::string::npos) {
            return true;
        }
        // After a trailing comma pos equals the text's length, where substr still returns an empty
        // string, so "1," is refused as an empty item on the next pass.
        pos = comma + 1;
    }
}

// "--name=value" or "--name value"; false when the option is not this one.
bool TakeValue(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
               std::optional<std::string>& value) {
    const std::string& arg = args[i];
    // "--name=" counts as a value that is present but empty, unlike a missing one, which leaves
    // value unset.
    if (arg.rfind(name + "=", 0) == 0) {
        value = arg.substr(name.size() + 1);
        return true;
    }
    // Up to here i and value are untouched, so the caller can go on to try the next option name on
    // the same argument.
    if (arg != name) {
        return false;
    }
    if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like: "--tour --study" makes "--study" the
        // folder. Advancing i keeps the caller's loop from reading it again as an option.
        value = args[++i];
    } else {
        // Returning true with no value tells the caller that the option matched but nothing
        // followed it, so that it can give that option's own error.
        value.reset();
    }
    return true;
}

} // namespace

bool ParseAppOptions(const std::vector<std::string>& args, CAppOptions& options,
                     std::string& error) {
    CAppOptions result;
    bool simulate = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> value;
        // Parsing goes on after --help and --version, so a bad argument further along still fails
        // the call.
        if (arg == "-h" || arg == "--help") {
            result.help = true;
        } else if (arg == "--version") {
            result.version = true;
        } else if (arg == "--study") {
            result.study = true;
        } else if (arg == "--simulate") {
            simulate = true;
            // The last --simulate wins: "--simulate=2,3 --simulate" ends with monitor 1 alone and
            // simulateDefault set.
            result.simulated = {1};
            result.simulateDefault = true;
        } else if (arg.rfind("--simulate=", 0) == 0) {
            simulate = true;
            result.simulateDefault = false;
            // 11 is the length of "--simulate=".
            if (!ParseDeviceNumbers(arg.substr(11), result.simulated)) {
                error = "--simulate takes device numbers from 1 to 16, separated by commas "
                        "(at most 16), not \"" + arg.substr(11) + "\"";
                return false;
            }
        } else if (TakeValue(args, i, USB_VENDOR_ID_OPTION, value)) {
            if (!value || !ParseUsbVendorId(*value, &result.usbVendorId)) {
                error = std::string(USB_VENDOR_ID_OPTION) +
                        " takes a USB vendor ID of 1 to 4 hexadecimal digits, such as 0x1234" +
                        (value ? ", not \"" + *value + "\"" : "");
                return false;
            }
            result.usbVendorGiven = true;
        } else if (TakeValue(args, i, "--device", value)) {
            std::vector<int> number;
            // The list parser is reused for its range check, so a list such as "1,2" parses and
            // has to be refused by its size.
            if (!value || !ParseDeviceNumbers(*value, number) || number.size() != 1) {
                error = "--device takes one monitor's device number from 1 to 16" +
                        (value ? ", not \"" + *value + "\"" : std::string()) + "\n\n" +
                        AppOptionsHelp();
                return false;
            }
            result.device = number.front();
        } else if (TakeValue(args, i, "--store", value)) {
            CStoreAddress address;
            std::string why;
            // The address is parsed only to refuse a bad one early; the text itself is kept, and
            // ChooseStudyStore parses it again.
            if (!value || !ParseStoreAddress(*value, address, why)) {
                error = "--store takes the study record's file or the lab server's address" +
                        (value ? std::string(": ") + why : std::string());
                return false;
            }
            result.store = *value;
        } else if (TakeValue(args, i, "--tour", value)) {
            if (!value || value->empty()) {
                error = "--tour needs the folder to write into";
                return false;
            }
            result.tourDir = *value;
        } else {
            error = "unknown argument \"" + arg + "\" (see --help)";
            return false;
        }
    }
    // --simulate is not refused here, because with --study it selects the simulated study record.
    if (result.study && (result.Bound() || !result.tourDir.empty() || result.usbVendorGiven)) {
        error = "--study opens no monitor; leave out --device, --tour and --usb-vendor";
        return false;
    }
    if (result.Bound() && !result.tourDir.empty()) {
        error = "--device cannot go with --tour (a tour runs on a monitor of its own)";
        return false;
    }
    // "--simulate --device 5" simulates monitor 5 alone, while "--simulate=2,3 --device 5" is
    // refused.
    if (result.Bound() && simulate) {
        // Plain --simulate with --device N simulates monitor N; a list must hold it.
        if (result.simulateDefault) {
            result.simulated = {result.device};
        } else if (std::find(result.simulated.begin(), result.simulated.end(), result.device) ==
                   result.simulated.end()) {
            error = "--device " + std::to_string(result.device) +
                    " is not among the simulated monitors; add it to --simulate";
            return false;
        }
    }
    if (!result.tourDir.empty() && !simulate) {
        // A tour presses S/S with nobody watching: never on a real animal.
        result.simulated = {1};
        // Setting the flag makes the next check refuse --usb-vendor with a tour as well, even when
        // --simulate was not given.
        simulate = true;
    }
    if (simulate && result.usbVendorGiven) {
        error = std::string(USB_VENDOR_ID_OPTION) + " is for real monitors; leave it out with "
                "--simulate or --tour";
        return false;
    }
    options = std::move(result);
    return true;
}

// The names, ranges and exclusions are written out by hand here and must be changed together with
// ParseAppOptions.
std::string AppOptionsHelp() {
    return "Usage: tenvra7bu [options]\n"
           "Terminal program for the NX-7B tail-cuff blood-pressure monitor.\n"
           "\n"
           "  --simulate[=N[,M...]]  use simulated monitors with these device numbers\n"
           "                         (1 to 16, default 1) instead of USB; settings and data\n"
           "                         are kept apart from the real ones\n"
           "  --usb-vendor ID        count only USB devices of this vendor as monitors\n"
           "                         (hexadecimal, e.g. 0x1234; overrides the profile's\n"
           "                         usbVendorId)\n"
           "  --device N             use only the monitor with device number N (1 to 16)\n"
           "                         and keep its own settings and data folder, so that\n"
           "                         several monitors can each have a copy of the program\n"
           "  --store ADDRESS        keep the study record in this file (PATH or sqlite:PATH),\n"
           "                         or copy it to this lab server (postgresql://HOST/DB or\n"
           "                         a libpq connection string; overrides the profile's\n"
           "                         studyStore); passwords belong in ~/.pgpass\n"
           "  --tour DIR             run a scripted measurement on a simulated monitor, save\n"
           "                         screenshots into DIR and the data file into DIR/data,\n"
           "                         then quit\n"
           "  --study                open the Study window alone, without a monitor, on the\n"
           "                         study record (with --simulate: the simulated one)\n"
           "  --version              print the program's version and quit\n"
           "  -h, --help             print this help and quit\n";
}

// When monitors are simulated, device must be one of options.simulated, or the new copy's
// ParseAppOptions refuses its own arguments. Device 2 with monitors 1 and 2 simulated gives
// "--device 2 --simulate=1,2".
std::vector<std::string> BoundCopyArguments(const CAppOptions& options, int device) {
    std::vector<std::string> args{"--device", std::to_string(device)};
    if (!options.store.empty()) {
        args.push_back("--store=" + options.store);
    }
    // The vendor is passed on only for real monitors, since the parser refuses it together with
    // --simulate.
    if (options.Simulate()) {
        std::string list;
        for (int n : options.simulated) {
            list += (list.empty() ? "" : ",") + std::to_string(n);
        }
        // The list is always written out, so the copy does not take it for a plain --simulate and
        // keeps the whole list.
        args.push_back("--simulate=" + list);
    } else if (options.usbVendorGiven) {
        // "0x", four digits and the terminator take 7 of the 8 bytes.
        char text[8];
        std::snprintf(text, sizeof text, "0x%04x", options.usbVendorId.value_or(0));
        // usbVendorId can be unset although the option was given; the value is then left out
        // instead of passing on the 0 from value_or.
        args.push_back(std::string(USB_VENDOR_ID_OPTION) + "=" + (options.usbVendorId ? text : ""));
    }
    return args;
}
