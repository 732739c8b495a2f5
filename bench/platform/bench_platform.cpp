// Withdrawing the window property ends the program's shutdown; it must take well under
// 100 ms whatever clients do, here with a client that has sent half a line and waits.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ids.h"
#include "platform/msg_queue.h"
#include "platform/window_property.h"

namespace {

int ConnectHalfALine(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        (void)send(fd, "GE", 2, MSG_NOSIGNAL);
    }
    return fd;
}

void BM_WindowPropertyRemoveWithASlowClient(benchmark::State& state) {
    char pattern[] = "/tmp/tenvra-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    CMsgQueue frame;
    for (auto _ : state) {
        state.PauseTiming();
        CWindowProperty property(frame, pattern);
        if (!property.Set(kWindowPropertyUnopened)) {
            state.SkipWithError(property.Problem().c_str());
            break;
        }
        int client = ConnectHalfALine(property.SocketPath());
        usleep(1000); // the server has the client and its first bytes
        state.ResumeTiming();
        property.Remove();
        state.PauseTiming();
        close(client);
        state.ResumeTiming();
    }
    rmdir(pattern);
}
BENCHMARK(BM_WindowPropertyRemoveWithASlowClient)->Unit(benchmark::kMillisecond);

} // namespace
