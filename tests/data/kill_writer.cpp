// The writer the kill test kills: tenvra-simulate's measurements (the same seed gives the same
// recordings), one after another until killed, on a slow disk that pauses while a finished
// file is being named, the moments a kill most wants to find.
//   tenvra-kill-writer --new|--named|--replace SEED DIR
// --new: new files under generated names, as tenvra-simulate writes them; --named: the same
// on a file system without unnamed temporary files; --replace: every recording replaces
// DIR/chosen.001, the name an operator chose in Save As.
// Prints each saved file's path as soon as it has its name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

#include "platform/atomic_file.h"
#include "settings/monitor_setting.h"
#include "sim_session.h"

namespace {

void SlowDisk() {
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const std::string kind = argc == 4 ? argv[1] : "";
    if (kind != "--new" && kind != "--named" && kind != "--replace") {
        std::fprintf(stderr, "usage: tenvra-kill-writer --new|--named|--replace SEED DIR\n");
        return 2;
    }
    CFileNamingCalls calls = SystemFileNamingCalls();
    calls.linkUnnamed = [](int fd, const char* to) {
        // After the link: a file replaced waits under its temporary name.
        const int result = SystemFileNamingCalls().linkUnnamed(fd, to);
        SlowDisk();
        return result;
    };
    calls.renameNoReplace = [](const char* from, const char* to) {
        SlowDisk();
        return SystemFileNamingCalls().renameNoReplace(from, to);
    };
    if (kind == "--named") {
        calls.openUnnamed = [](const char*, int, mode_t) { return errno = EOPNOTSUPP, -1; };
    }
    SetFileNamingCalls(calls);

    // As tenvra-simulate --type mouse --seed SEED runs it.
    CSimSessionParams params;
    params.seed = std::strtoull(argv[2], nullptr, 10);
    params.dataFolder = std::string(argv[3]) + "/";
    CSimSession session(params);
    if (kind == "--replace") {
        session.Doc().Pref().SetFilenameType(FILENAME_FREE);
    }
    session.Idle(2000);
    for (int n = 0; n < 1000; ++n) {
        std::string error;
        if (!session.Measure(error)) {
            std::fprintf(stderr, "tenvra-kill-writer: measurement %d: %s\n", n + 1, error.c_str());
            return 1;
        }
        if (kind == "--replace") {
            // Asked once for the name the file is to have, once when it is written.
            session.Prompt().QueuePath(params.dataFolder + "chosen.001");
            session.Prompt().QueuePath(params.dataFolder + "chosen.001");
        }
        const std::string path = session.Save(error);
        if (path.empty()) {
            std::fprintf(stderr, "tenvra-kill-writer: measurement %d: %s\n", n + 1, error.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
        std::fflush(stdout);
        session.Idle(45000);
    }
    return 0;
}
