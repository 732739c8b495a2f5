// The writer the kill test kills: tenvra-simulate's measurements (the same seed gives the same
// files), one after another until killed, on a slow disk: a finished temporary file waits a
// moment before it is named, the moment a kill most wants to find. With --named the file
// system has no unnamed temporary files, so every file is first written under a named one.
//   tenvra-kill-writer [--named] SEED DIR
// Prints each saved file's path as soon as it has its name.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <time.h>

#include "platform/atomic_file.h"
#include "sim_session.h"

namespace {

void SlowDisk() {
    const timespec pause{0, 5'000'000};
    nanosleep(&pause, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const bool named = argc == 4 && std::strcmp(argv[1], "--named") == 0;
    if (argc != (named ? 4 : 3)) {
        std::fprintf(stderr, "usage: tenvra-kill-writer [--named] SEED DIR\n");
        return 2;
    }
    CFileNamingCalls calls = SystemFileNamingCalls();
    calls.linkUnnamed = [](int fd, const char* to) {
        SlowDisk();
        return SystemFileNamingCalls().linkUnnamed(fd, to);
    };
    calls.renameNoReplace = [](const char* from, const char* to) {
        SlowDisk();
        return SystemFileNamingCalls().renameNoReplace(from, to);
    };
    if (named) {
        calls.openUnnamed = [](const char*, int, mode_t) { return errno = EOPNOTSUPP, -1; };
    }
    SetFileNamingCalls(calls);

    // As tenvra-simulate --type mouse --seed SEED runs it.
    CSimSessionParams params;
    params.seed = std::strtoull(argv[argc - 2], nullptr, 10);
    params.dataFolder = std::string(argv[argc - 1]) + "/";
    CSimSession session(params);
    session.Idle(2000);
    for (int n = 0; n < 1000; ++n) {
        std::string error;
        if (!session.Measure(error)) {
            std::fprintf(stderr, "tenvra-kill-writer: measurement %d: %s\n", n + 1, error.c_str());
            return 1;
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
