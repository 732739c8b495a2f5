#include "app/study_desk.h"

#include <QApplication>
#include <cstdio>
#include <memory>

#include "platform/profile.h"
#include "platform/prompt.h"
#include "settings/preference.h"
#include "study/lab_sender.h"
#include "study/lab_study_source.h"
#include "study/sqlite_store.h"
#include "study/store_address.h"
#include "study/study_store_source.h"
#include "views/study_window.h"

int RunStudyDesk(const std::string& storePath, const std::string& labServer,
                 const std::string& folder, IPrompt& prompt) {
    CStoreResult result;
    // Never made here without a lab server: an analyst's desk with no store yet has nothing
    // to show. With one, the desk's store is where its changes wait for the server.
    CSqliteOpenOptions options;
    options.create = !labServer.empty();
    std::unique_ptr<IStudyStore> store = OpenSqliteStore(storePath, result, options);
    if (!store) {
        const std::string text =
            "Cannot open the study record " + storePath + ": " + result.message;
        std::fprintf(stderr, "tenvra7bu: %s\n", text.c_str());
        prompt.MessageBox(text, "Study", MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    std::unique_ptr<IStudySource> source;
    std::unique_ptr<CLabSender> sender;
    if (labServer.empty()) {
        source = std::make_unique<CStoreStudySource>(*store);
    } else {
        source = std::make_unique<CLabStudySource>(*store, labServer);
        sender = std::make_unique<CLabSender>(storePath, labServer, nullptr);
        sender->Start();
    }
    // The recordings it opens are drawn in the program's default colours.
    CMemoryProfile profile;
    CPreference defaults(profile, folder);
    CStudyWindow window(*source, prompt, RecordingPens(defaults), folder);
    window.setWindowTitle("Study - " + QString::fromStdString(labServer.empty()
                                                                 ? storePath
                                                                 : DisplayServerAddress(labServer)));
    window.ReloadStudies();
    window.show();
    const int status = QApplication::exec();
    if (sender) {
        sender->Stop();
    }
    return status;
}
