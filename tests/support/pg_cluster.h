#pragma once
// A private PostgreSQL server for one test: a cluster made with initdb in a fresh temporary
// folder, its server listening on a Unix socket in that folder and on a free loopback port,
// stopped and removed when the object goes. Never the distribution's own cluster. As root
// (CI) the server's programs run as the unprivileged "postgres" user, since initdb refuses
// root. Start() says why when the server's programs are missing, so tests can skip.
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class CPgCluster {
public:
    CPgCluster() = default;
    CPgCluster(const CPgCluster&) = delete;
    CPgCluster& operator=(const CPgCluster&) = delete;
    ~CPgCluster() {
        Stop(true);
        if (!m_dir.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_dir, ec);
        }
    }

    // The folder of initdb, pg_ctl and postgres: TENVRA_PG_BIN, else the newest
    // /usr/lib/postgresql/N/bin that holds them; "" when there is none.
    static std::string FindBin() {
        if (const char* env = std::getenv("TENVRA_PG_BIN"); env != nullptr && *env != '\0') {
            return HasPrograms(env) ? std::string(env) : std::string();
        }
        std::string best;
        int bestVersion = -1;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
            const std::string name = entry.path().filename().string();
            const int version = std::atoi(name.c_str());
            const std::string bin = entry.path().string() + "/bin";
            if (version > bestVersion && HasPrograms(bin)) {
                bestVersion = version;
                best = bin;
            }
        }
        return best;
    }

    // Makes and starts the cluster; false with the reason otherwise. Tests run it without
    // fsync (nothing of theirs outlives the run); a benchmark asks for a durable server.
    bool Start(std::string& why, bool durable = false) {
        m_bDurable = durable;
        m_bin = FindBin();
        if (m_bin.empty()) {
            why = "no PostgreSQL server programs (initdb, pg_ctl) found";
            return false;
        }
        char pattern[] = "/tmp/tenvra-pg-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            why = "mkdtemp failed";
            return false;
        }
        m_dir = pattern;
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("postgres");
            if (pw == nullptr) {
                why = "running as root, and there is no postgres user to run the server";
                return false;
            }
            m_bAsPostgres = true;
            if (::chown(m_dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                why = "chown of the cluster folder failed";
                return false;
            }
        }
        if (Run({m_bin + "/initdb", "-D", m_dir + "/data", "-A", "trust", "-U", kSuperuser,
                 "-E", "UTF8", "--no-sync", "--locale=C"}) != 0) {
            why = "initdb failed";
            return false;
        }
        m_port = FreePort();
        if (m_port <= 0) {
            why = "no free loopback port";
            return false;
        }
        if (!Launch()) {
            why = "the server did not start (see " + m_dir + "/log)";
            return false;
        }
        return true;
    }

    // Stops the server: immediate is a server that dies, otherwise an orderly stop.
    void Stop(bool immediate) {
        if (!m_bRunning) {
            return;
        }
        Run({m_bin + "/pg_ctl", "-D", m_dir + "/data", "-m", immediate ? "immediate" : "fast",
             "-w", "stop"});
        m_bRunning = false;
    }

    // Starts the stopped server again on the same folder, socket and port.
    bool Restart() { return m_bRunning || Launch(); }

    bool Running() const { return m_bRunning; }
    const std::string& SocketDir() const { return m_dir; }
    int Port() const { return m_port; }
    static constexpr const char* kSuperuser = "tenvra_admin";

    // A libpq connection string over the Unix socket.
    std::string ConnInfo(const std::string& dbname = "postgres",
                         const std::string& user = kSuperuser) const {
        return "host=" + m_dir + " port=" + std::to_string(m_port) + " user=" + user +
               " dbname=" + dbname;
    }
    // The same server over the loopback address.
    std::string TcpConnInfo(const std::string& dbname = "postgres",
                            const std::string& user = kSuperuser) const {
        return "host=127.0.0.1 port=" + std::to_string(m_port) + " user=" + user +
               " dbname=" + dbname;
    }
    // Runs one SQL text with psql as the superuser; the exit status.
    int Psql(const std::string& sql, const std::string& dbname = "postgres") const {
        return Run({m_bin + "/psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", m_dir, "-p",
                    std::to_string(m_port), "-U", kSuperuser, "-d", dbname, "-c", sql},
                   false);
    }

private:
    static bool HasPrograms(const std::string& bin) {
        return ::access((bin + "/initdb").c_str(), X_OK) == 0 &&
               ::access((bin + "/pg_ctl").c_str(), X_OK) == 0;
    }

    bool Launch() {
        const std::string options = "-k " + m_dir + " -c listen_addresses=127.0.0.1 -p " +
                                    std::to_string(m_port) +
                                    (m_bDurable ? "" : " -c fsync=off");
        m_bRunning = Run({m_bin + "/pg_ctl", "-D", m_dir + "/data", "-o", options, "-l",
                          m_dir + "/log", "-w", "start"}) == 0;
        return m_bRunning;
    }

    static int FreePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) {
            return -1;
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        int port = -1;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port = ntohs(addr.sin_port);
        }
        ::close(fd);
        return port;
    }

    // Runs a program to its end, as the postgres user where the server's programs must be;
    // its output goes to the cluster's folder so the test's own stays readable.
    int Run(std::vector<std::string> args, bool asServer = true) const {
        if (asServer && m_bAsPostgres) {
            args.insert(args.begin(), {"runuser", "-u", "postgres", "--"});
        }
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = m_dir + "/commands.log";
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            return -1;
        }
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_bin;
    std::string m_dir;
    int m_port = -1;
    bool m_bAsPostgres = false;
    bool m_bRunning = false;
    bool m_bDurable = false;
};
