#include "platform/window_property.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/debug_log.h"
#include "platform/ids.h"

namespace {

const std::string kPrefix = std::string(kWindowPropertyName) + ".";

std::string PrivateFolder(const std::string& folder) {
    if (!folder.empty()) {
        return folder;
    }
    // The debug log's socket lives in the same private folder.
    std::string path = DebugLogDefaultSocketPath();
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

// Reads one line of at most 63 characters, waiting up to a second for it.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    char ch = 0;
    while (line.size() < 64) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0 || read(fd, &ch, 1) != 1) {
            return false;
        }
        if (ch == '\n') {
            return true;
        }
        line += ch;
    }
    return false;
}

void WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

CWindowProperty::CWindowProperty(IMsgTarget& commandTarget, std::string folder)
    : m_target(commandTarget) {
    std::string dir = PrivateFolder(folder);
    if (!dir.empty()) {
        m_socketPath = dir + "/" + kPrefix + std::to_string(getpid());
    }
}

CWindowProperty::~CWindowProperty() {
    Remove();
}

bool CWindowProperty::IsOutsideCommand(unsigned id) {
    return id == ID_VIEW_WAVE || id == ID_VIEW_RESULT || id == ID_DEV_VIEW || id == ID_DEV_CLOCK;
}

bool CWindowProperty::Set(int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nValue.store(value);
    if (m_listenFd >= 0) {
        return true;
    }
    sockaddr_un addr{};
    if (!MakeAddress(m_socketPath, addr)) {
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    unlink(m_socketPath.c_str()); // a file left by an earlier copy with our process id
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || listen(fd, 4) != 0) {
        int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    m_stopFd = eventfd(0, EFD_CLOEXEC);
    if (m_stopFd < 0) {
        int err = errno;
        close(fd);
        unlink(m_socketPath.c_str());
        errno = err;
        return false;
    }
    m_listenFd = fd;
    m_thread = std::thread(&CWindowProperty::Serve, this);
    return true;
}

void CWindowProperty::Remove() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_listenFd < 0) {
        return;
    }
    std::uint64_t one = 1;
    (void)write(m_stopFd, &one, sizeof one);
    m_thread.join();
    close(m_listenFd);
    close(m_stopFd);
    m_listenFd = m_stopFd = -1;
    unlink(m_socketPath.c_str());
}

void CWindowProperty::Serve() {
    for (;;) {
        pollfd p[2] = {{m_stopFd, POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (p[0].revents != 0) {
            return;
        }
        if (p[1].revents & POLLIN) {
            int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Answer(client);
                close(client);
            }
        }
    }
}

void CWindowProperty::Answer(int client) {
    // Only programs of this user may read the property or send commands.
    ucred peer{};
    socklen_t len = sizeof peer;
    if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != geteuid()) {
        return;
    }
    std::string line;
    if (!ReadLine(client, line)) {
        return;
    }
    if (line == "GET") {
        WriteAll(client, std::string(kWindowPropertyName) + " " + std::to_string(Value()) + "\n");
        return;
    }
    unsigned id = 0;
    char extra = 0;
    if (std::sscanf(line.c_str(), "COMMAND %u%c", &id, &extra) == 1 && IsOutsideCommand(id)) {
        m_target.PostMessage(WM_COMMAND, id, 0);
        WriteAll(client, "OK\n");
        return;
    }
    WriteAll(client, "ERR\n");
}

std::vector<std::string> ListWindowProperties(const std::string& folder) {
    std::vector<std::string> paths;
    std::string dir = PrivateFolder(folder);
    DIR* d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (d == nullptr) {
        return paths;
    }
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.compare(0, kPrefix.size(), kPrefix) == 0) {
            paths.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    return paths;
}

std::string QueryWindowProperty(const std::string& socketPath, const std::string& request) {
    sockaddr_un addr{};
    if (!MakeAddress(socketPath, addr)) {
        return "";
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return "";
    }
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        WriteAll(fd, request + "\n");
        ReadLine(fd, answer);
    }
    close(fd);
    return answer;
}
