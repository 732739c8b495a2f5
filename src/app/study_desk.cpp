#include "app/study_desk.h"

#include <QApplication>
#include <cstdio>

#include "platform/profile.h"
#include "platform/prompt.h"
#include "settings/preference.h"
#include "study/sqlite_store.h"
#include "study/study_store_source.h"
#include "views/study_window.h"

int RunStudyDesk(const std::string& storePath, const std::string& folder, IPrompt& prompt) {
    CStoreResult result;
    // Never made here: an analyst's desk with no store yet has nothing to show.
    CSqliteOpenOptions options;
    options.create = false;
    std::unique_ptr<IStudyStore> store = OpenSqliteStore(storePath, result, options);
    if (!store) {
        const std::string text =
            "Cannot open the study record " + storePath + ": " + result.message;
        std::fprintf(stderr, "tenvra7bu: %s\n", text.c_str());
        prompt.MessageBox(text, "Study", MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    CStoreStudySource source(*store);
    // The recordings it opens are drawn in the program's default colours.
    CMemoryProfile profile;
    CPreference defaults(profile, folder);
    CStudyWindow window(source, prompt, RecordingPens(defaults), folder);
    window.setWindowTitle("Study - " + QString::fromStdString(storePath));
    window.ReloadStudies();
    window.show();
    return QApplication::exec();
}
