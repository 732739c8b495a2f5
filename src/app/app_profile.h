#pragma once
// Which profile a session keeps its settings in, and where its data go by default. Real
// monitors use the program's profile; a simulated session has a profile of its own whose
// data folder defaults to a "demo" folder, so nothing simulated lands among real data or
// changes a real setting; a tour keeps everything in memory and writes into its own folder.
#include <memory>
#include <string>

class IProfile;

constexpr const char* kProfileOrganization = "Vantrel7B";
constexpr const char* kProfileApplication = "Tenvra7BU";
constexpr const char* kSimulatedProfileApplication = "Tenvra7BU-simulated";
constexpr const char* kDemoFolderName = "demo";
constexpr const char* kProfileProblemTitle = "Tenvra7BU";

enum class ESessionKind { Real, Simulated, Tour };

struct CSessionProfile {
    std::unique_ptr<IProfile> profile;
    // The data folder when the profile names none, and the fallback when a named one
    // cannot be made; with its trailing "/".
    std::string dataFolderDefault;
    // "" when the stored profile could be opened, else what is wrong, for the user; the
    // session then runs on the defaults and keeps nothing.
    std::string openProblem;
};

// documentsFolder with its trailing "/"; tourDataFolder (Tour only) likewise.
CSessionProfile OpenSessionProfile(ESessionKind kind, const std::string& documentsFolder,
                                   const std::string& tourDataFolder = {});

// A copy bound to monitor N (1..16) keeps its settings in section N; an unbound copy in
// section 1, as a single-monitor lab always has.
int SessionSectionNo(int boundDevice);
// The data folder default of section sectionNo: the session's own for section 1, else its
// subfolder "NX7B-N/", so that the data of several monitors never mix.
std::string SectionDataFolderDefault(const std::string& sessionDefault, int sectionNo);
