#pragma once
// Where this session's study record goes: the local store file (one per user and PC, a
// simulated session's of its own, a tour's in its folder) and, when the lab has one, the
// lab server the sender copies it to. `--store ADDRESS` wins over the profile's
// `studyStore`; a store file named there replaces the local one, a server is added to it.
#include <string>

#include "app/app_options.h"
#include "app/app_profile.h"

class IProfile;

// The profile key (section 1, like usbVendorId) naming the study store or the lab server.
constexpr const char* STUDY_STORE_KEY = "studyStore";

struct CStoreChoice {
    std::string localPath; // the SQLite store every row is written to first
    std::string labServer; // a libpq connection string or URI; "" without a lab server
    std::string problem;   // "" when the address given could be used, else why not
};

CStoreChoice ChooseStudyStore(const CAppOptions& options, const IProfile& profile,
                              ESessionKind kind);
