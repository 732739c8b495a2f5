/*
 * Settles where the study record goes from the session kind, then --store, then the profile. The
 * default local path is set before any address is read, so each early return already carries one.
 */
#include "app/app_store.h"

#include "platform/profile.h"
#include "settings/section.h"
#include "study/store_address.h"
#include "study/study_paths.h"

CStoreChoice ChooseStudyStore(const CAppOptions& options, const IProfile& profile,
                              ESessionKind kind) {
    CStoreChoice choice;
    if (kind == ESessionKind::Tour) {
        // A tour keeps everything it makes in its own folder, and talks to no server.
        choice.localPath = options.tourDir + "/" + kStudyStoreName;
        return choice;
    }
    choice.localPath = DefaultStudyStorePath(kind == ESessionKind::Simulated);
    const bool given = !options.store.empty();
    // The setting comes from the shared section, not from the one a bound copy uses.
    const std::string text =
        given ? options.store : profile.GetString(SectionName(PREF_SECTION_NO), STUDY_STORE_KEY, "");
    if (text.empty()) {
        return choice;
    }
    CStoreAddress address;
    std::string error;
    if (!ParseStoreAddress(text, address, error)) {
        // A bad address does not end the session: labServer stays empty and the default path
        // stands.
        choice.problem = (given ? std::string("--store: ")
                                : "The setting " + std::string(STUDY_STORE_KEY) + ": ") +
                         error + "\nThe study record is kept on this PC only (" +
                         choice.localPath + ").";
        return choice;
    }
    if (address.kind == EStoreKind::Postgres) {
        choice.labServer = address.target;
    } else {
        choice.localPath = address.target;
    }
    return choice;
}
