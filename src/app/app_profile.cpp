#include "app/app_profile.h"

#include "platform/profile.h"
#include "settings/section.h"

CSessionProfile OpenSessionProfile(ESessionKind kind, const std::string& documentsFolder,
                                   const std::string& tourDataFolder) {
    CSessionProfile session;
    switch (kind) {
    case ESessionKind::Real:
        session.profile = std::make_unique<CQtProfile>(kProfileOrganization, kProfileApplication);
        session.dataFolderDefault = documentsFolder;
        break;
    case ESessionKind::Simulated:
        session.profile =
            std::make_unique<CQtProfile>(kProfileOrganization, kSimulatedProfileApplication);
        session.dataFolderDefault = documentsFolder + kDemoFolderName + "/";
        break;
    case ESessionKind::Tour: {
        auto memory = std::make_unique<CMemoryProfile>();
        memory->WriteString(SectionName(PREF_SECTION_NO), "dataFolder", tourDataFolder);
        session.profile = std::move(memory);
        session.dataFolderDefault = tourDataFolder;
        break;
    }
    }
    return session;
}
