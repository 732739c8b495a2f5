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
    // --store ADDRESS: the study record's store file or the lab server (checked when parsed).
    std::string store;
    // --tour DIR: a scripted session into DIR (always on simulated monitors).
    std::string tourDir;
    // --device N: the device number as shown (1..16) this copy is bound to; 0 = not bound.
    int device = 0;
    // --simulate was given without numbers (so --device N may choose the monitor simulated).
    bool simulateDefault = false;
    // --study: the Study window alone, on the study store, without a monitor.
    bool study = false;
    bool help = false;
    bool version = false;

    bool Simulate() const { return !simulated.empty(); }
    bool Bound() const { return device != 0; }
    // The bound monitor's index (0..15), -1 when not bound.
    int BoundDevIndex() const { return device - 1; }
};

// Parses args (without the program name). False with error set for an unknown option, a
// missing or unreadable value, or options that cannot go together. A refused --device ends
// its error with the usage text.
bool ParseAppOptions(const std::vector<std::string>& args, CAppOptions& options,
                     std::string& error);

// The --help text.
std::string AppOptionsHelp();

// The options a copy started for another monitor gets: --device with its number and this
// copy's choice of monitors (--simulate, --usb-vendor), nothing else.
std::vector<std::string> BoundCopyArguments(const CAppOptions& options, int device);
