#pragma once
// The program's command-line options (after Qt has taken its own).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CAppOptions {
    // Device numbers as shown (1..16) of the simulated monitors; empty = real monitors.
    std::vector<int> simulated;
    // --usb-vendor: narrows real monitors to one USB vendor.
    std::optional<std::uint16_t> usbVendorId;
    bool usbVendorGiven = false;
    // --tour DIR: a scripted session into DIR (always on simulated monitors).
    std::string tourDir;
    bool help = false;
    bool version = false;

    bool Simulate() const { return !simulated.empty(); }
};

// Parses args (without the program name). False with error set for an unknown option, a
// missing or unreadable value, or options that cannot go together.
bool ParseAppOptions(const std::vector<std::string>& args, CAppOptions& options,
                     std::string& error);

// The --help text.
std::string AppOptionsHelp();
