// tenvra-dump --summary walking a study: the whole process, started, walking a chain of
// folders of the given depth (10-character names, a data file at the bottom) and ended,
// with its peak resident memory (the child's ru_maxrss) beside the time. The goal is memory
// that does not grow with the depth beyond the names of the path it stands on. What it
// leaves out: wide folders (their names are held while the folder is walked) and the page
// cache (the chain is made once, before the runs).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "data/data_file.h"

namespace {

// depth folders, one in the other below top, and a data file in the last; made through
// descriptors, as a path to the bottom may be longer than the system takes.
bool MakeChain(const std::string& top, int depth) {
    const std::vector<std::uint8_t> file = BuildDataFile(CDataFileContent{});
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; fd >= 0 && i < depth; ++i) {
        int next = mkdirat(fd, "dddddddddd", 0700) == 0
                       ? openat(fd, "dddddddddd", O_RDONLY | O_DIRECTORY)
                       : -1;
        close(fd);
        fd = next;
    }
    if (fd < 0) {
        return false;
    }
    int out = openat(fd, "A.001", O_WRONLY | O_CREAT | O_EXCL, 0600);
    close(fd);
    const bool written =
        out >= 0 && write(out, file.data(), file.size()) == static_cast<ssize_t>(file.size());
    if (out >= 0) {
        close(out);
    }
    return written;
}

void BM_SummaryWalk(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    char pattern[] = "/tmp/tenvra-bench-walk-XXXXXX";
    if (mkdtemp(pattern) == nullptr || !MakeChain(pattern, depth)) {
        state.SkipWithError("cannot make the folders");
        return;
    }
    const std::string root = pattern;
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
            execl(TENVRA_DUMP_TOOL, "tenvra-dump", "--summary", root.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("tenvra-dump failed");
            break;
        }
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["depth"] = depth;
    state.counters["peak_rss_kB"] = static_cast<double>(peakKb);
    std::system(("rm -rf '" + root + "'").c_str());
}
BENCHMARK(BM_SummaryWalk)->Arg(1)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

} // namespace
