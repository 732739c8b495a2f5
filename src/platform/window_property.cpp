/*
 * Publishes one integer to other programs of the same user, and takes a few commands from them,
 * over a Unix socket named after the process id. Set stores the value and, if nothing is listening
 * yet, binds the socket and starts a thread running Serve; Remove wakes that thread through an
 * eventfd, joins it and deletes the socket file. Serve gathers one request line per client, sends
 * back what Answer returns and closes the connection. On the asking side, ListWindowProperties
 * finds the socket files and QueryWindowProperty sends one request and reads one reply.
 */
#include "platform/window_property.h"

#include <cerrno>
#include <chrono>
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

// Shared by the constructor, which appends the process id, and ListWindowProperties, which
// searches for it; process 4321 gets a name ending in ".4321".
const std::string kPrefix = std::string(kWindowPropertyName) + ".";

std::string PrivateFolder(const std::string& folder) {
    return folder.empty() ? PrivateRuntimeFolder() : folder;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // The path must be shorter than sun_path, so that at least one zero byte of the cleared
    // structure remains behind it as terminator.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    return true;
}

constexpr std::size_t LINE_MAX_CHARS = 63;
// The time a client has for its whole request line, however it trickles in.
constexpr auto LINE_DEADLINE = std::chrono::seconds(1);
// Clients served at once; more wait in the listen queue.
constexpr std::size_t MAX_CLIENTS = 16;

// Reads one line of at most 63 characters, waiting up to a second for the whole of it.
bool ReadLine(int fd, std::string& line) {
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + LINE_DEADLINE;
    char ch = 0;
    // The bound lets the newline come after 63 characters; a 64th character ends the loop and the
    // line is refused. Reading single bytes means nothing beyond the newline is consumed.
    while (line.size() <= LINE_MAX_CHARS) {
        // Recomputed for each byte, so a sender that trickles can't extend the total wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
            read(fd, &ch, 1) != 1) {
            return false;
        }
        if (ch == '\n') {
            return true;
        }
        line += ch;
    }
    return false;
}

// The command number exactly as written: 1 to 5 digits, no sign, no leading zero.
bool ParseCommandId(const std::string& text, unsigned& id) {
    // Five digits at most keep the sum below 100000, so it can't overflow. "407" builds up as 4,
    // 40, 407; "0407" and a plain "0" are refused.
    if (text.empty() || text.size() > 5 || text[0] == '0') {
        return false;
    }
    id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        id = id * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

struct CClient {
    int fd;
    std::string line;
    std::chrono::steady_clock::time_point deadline;
};

// Sends text; with dontWait a client that does not take it at once simply loses it.
void WriteAll(int fd, const std::string& text, bool dontWait = false) {
    std::size_t done = 0;
    while (done < text.size()) {
        // A peer that has hung up would otherwise raise SIGPIPE, which ends the process by
        // default; with MSG_NOSIGNAL send just fails. A partial send continues from done.
        ssize_t n = send(fd, text.data() + done, text.size() - done,
                         MSG_NOSIGNAL | (dontWait ? MSG_DONTWAIT : 0));
        if (n <= 0) {
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

CWindowProperty::CWindowProperty(IMsgTarget& commandTarget, std::string folder)
    : m_target(commandTarget) {
    std::string dir = folder;
    if (dir.empty()) {
        dir = PrivateRuntimeFolder(&m_problem);
    } else {
        // A folder given by the caller must pass the check too. When it doesn't, m_socketPath
        // stays empty, the reason is kept in m_problem, and each later Set fails with EACCES.
        m_problem = PrivateFolderProblem(dir);
        if (!m_problem.empty()) {
            m_problem = "no private folder for the window property: " + m_problem;
            dir.clear();
        }
    }
    if (!dir.empty()) {
        m_socketPath = dir + "/" + kPrefix + std::to_string(getpid());
    }
}

CWindowProperty::~CWindowProperty() {
    Remove();
}

// The complete list of commands accepted from outside; Answer replies ERR to any other id, however
// well formed.
bool CWindowProperty::IsOutsideCommand(unsigned id) {
    return id == ID_VIEW_WAVE || id == ID_VIEW_RESULT || id == ID_DEV_VIEW || id == ID_DEV_CLOCK;
}

bool CWindowProperty::Set(int value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Stored before anything can fail, so the value is current even if the socket can't be set up.
    // While m_listenFd is -1 the next Set tries again; once listening, Set does no more than this
    // store.
    m_nValue.store(value);
    if (m_listenFd >= 0) {
        return true;
    }
    if (m_socketPath.empty()) {
        errno = EACCES; // m_problem says why
        return false;
    }
    sockaddr_un addr{};
    if (!MakeAddress(m_socketPath, addr)) {
        m_problem = "the window property's socket path is too long: " + m_socketPath;
        errno = ENAMETOOLONG;
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    unlink(m_socketPath.c_str()); // a file left by an earlier copy with our process id
    // The mask makes bind create the socket file without access for group and others. It belongs
    // to the whole process, so it is put back straight after.
    mode_t old = umask(077);
    int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    umask(old);
    if (rc != 0 || listen(fd, 4) != 0) {
        // close may change errno, and the caller needs the one from bind or listen.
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
    // Both descriptors are in place before the thread starts, since Serve reads them without
    // taking m_mutex.
    m_listenFd = fd;
    m_thread = std::thread(&CWindowProperty::Serve, this);
    return true;
}

// Holds m_mutex while joining, so nothing that Serve calls, including the target's PostMessage,
// may wait for that mutex or for the thread calling Remove: both would hang. The descriptors are
// closed only after the join, when Serve can no longer be polling them. Calling it again does
// nothing, and a later Set starts afresh.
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

// Serves all clients from one thread. Each pass drops those whose time is up, waits in poll,
// handles clients with data, then accepts at most one newcomer. A silent client holds up nobody,
// as client sockets are never waited on outside poll.
void CWindowProperty::Serve() {
    std::vector<CClient> clients;
    auto drop = [&clients](std::size_t i) {
        close(clients[i].fd);
        clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
    };
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        int timeoutMs = -1;
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (clients[i].deadline <= now) {
                drop(i); // its time for the line is up
                continue;
            }
            // Rounded up: with 0.4 ms left, rounding down would give a timeout of 0 and make the
            // loop spin until the deadline passed. The shortest time left wins, and -1 waits
            // without limit when there are no clients.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(clients[i].deadline - now);
            if (timeoutMs < 0 || left.count() < timeoutMs) {
                timeoutMs = static_cast<int>(left.count());
            }
        }
        // poll skips negative descriptors, so with 16 clients the listening socket is left out and
        // newcomers stay queued. Entries 0 and 1 are fixed, which puts clients[i] at p[i + 2].
        std::vector<pollfd> p = {{m_stopFd, POLLIN, 0},
                                 {clients.size() < MAX_CLIENTS ? m_listenFd : -1, POLLIN, 0}};
        for (const CClient& c : clients) {
            p.push_back({c.fd, POLLIN, 0});
        }
        if (poll(p.data(), p.size(), timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (p[0].revents != 0) {
            break;
        }
        // Clients first, from the back, so that the indices of those not yet seen hold.
        for (std::size_t i = clients.size(); i-- > 0;) {
            if (p[i + 2].revents == 0) {
                continue;
            }
            char buffer[LINE_MAX_CHARS + 1];
            ssize_t n = recv(clients[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // Not a closed connection, just nothing to read now; the client keeps its place and
            // its deadline.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                continue;
            }
            if (n <= 0) {
                drop(i);
                continue;
            }
            CClient& c = clients[i];
            // A request may arrive in pieces: "GE" stays in line until "T" and the newline follow.
            // Anything after the first newline is ignored, as the connection closes after one
            // answer.
            c.line.append(buffer, static_cast<std::size_t>(n));
            std::size_t end = c.line.find('\n');
            if (end != std::string::npos && end <= LINE_MAX_CHARS) {
                WriteAll(c.fd, Answer(c.line.substr(0, end)), true);
                drop(i);
            } else if (c.line.size() > LINE_MAX_CHARS) {
                drop(i); // no request is this long
            }
        }
        // Accepting comes after the client loop because it lengthens clients, and a new entry has
        // no counterpart in p until the next pass.
        if (p[1].revents & POLLIN) {
            int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            // Only programs of this user may read the property or send commands.
            ucred peer{};
            socklen_t len = sizeof peer;
            if (client >= 0 && (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
                                peer.uid != geteuid())) {
                close(client);
            } else if (client >= 0) {
                clients.push_back(
                    {client, std::string(), std::chrono::steady_clock::now() + LINE_DEADLINE});
            }
        }
    }
    for (const CClient& c : clients) {
        close(c.fd);
    }
}

// Runs on the serving thread, so the target must accept PostMessage from there. "OK" means that
// the command was posted, not that it has been carried out. "COMMAND " needs exactly one space
// before the number, since ParseCommandId refuses a second one.
std::string CWindowProperty::Answer(const std::string& line) {
    if (line == "GET") {
        return std::string(kWindowPropertyName) + " " + std::to_string(Value()) + "\n";
    }
    const std::string command = "COMMAND ";
    unsigned id = 0;
    if (line.compare(0, command.size(), command) == 0 &&
        ParseCommandId(line.substr(command.size()), id) && IsOutsideCommand(id)) {
        m_target.PostMessage(WM_COMMAND, id, 0);
        return "OK\n";
    }
    return "ERR\n";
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
        // Matched by name alone, without connecting, so a socket file left by a process that has
        // ended is listed too.
        if (name.compare(0, kPrefix.size(), kPrefix) == 0) {
            paths.push_back(dir + "/" + name);
        }
    }
    closedir(d);
    return paths;
}

// An empty result covers a path that is too long, a failed connection and a server that closes
// without answering. The newline is added here, so request must come without one.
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
