/*
 * Chooses the settings profile and default data folder of a session, and the section and subfolder
 * that keep one bound copy apart from another.
 */
#include "app/app_profile.h"

#include "platform/profile.h"
#include "settings/section.h"

CSessionProfile OpenSessionProfile(ESessionKind kind, const std::string& documentsFolder,
                                   const std::string& tourDataFolder) {
    CSessionProfile session;
    switch (kind) {
    case ESessionKind::Real:
    case ESessionKind::Simulated: {
        const bool simulated = kind == ESessionKind::Simulated;
        auto stored = std::make_unique<CQtProfile>(
            kProfileOrganization, simulated ? kSimulatedProfileApplication : kProfileApplication);
        // Read before the move below, which leaves stored empty.
        session.openProblem = stored->OpenProblem();
        session.profile = std::move(stored);
        session.dataFolderDefault =
            simulated ? documentsFolder + kDemoFolderName + "/" : documentsFolder;
        break;
    }
    case ESessionKind::Tour: {
        auto memory = std::make_unique<CMemoryProfile>();
        // The folder is written as a setting too, so a lookup of dataFolder finds the tour's
        // folder without needing the default.
        memory->WriteString(SectionName(PREF_SECTION_NO), "dataFolder", tourDataFolder);
        session.profile = std::move(memory);
        session.dataFolderDefault = tourDataFolder;
        break;
    }
    }
    return session;
}

int SessionSectionNo(int boundDevice) {
    return boundDevice >= 1 ? boundDevice : PREF_SECTION_NO;
}

std::string SectionDataFolderDefault(const std::string& sessionDefault, int sectionNo) {
    if (sectionNo == PREF_SECTION_NO) {
        return sessionDefault;
    }
    // Relies on sessionDefault ending in "/": "/docs/" with section 3 gives "/docs/NX7B-3/".
    return sessionDefault + "NX7B-" + std::to_string(sectionNo) + "/";
}
