#pragma once
// The main window's property by which other programs find it, published for programs of
// the same user only: a stream socket in the user's private runtime folder, one per running
// copy, that answers the property value and takes the outside commands.
//
// Protocol, one line each way: "GET" answers "<name> <value>"; "COMMAND <id>" answers "OK"
// and posts WM_COMMAND(id) to the frame when id is an outside command, else "ERR". Each
// connection has one second for its whole line; clients are served side by side, so a slow
// one never holds up another, nor the withdrawal of the property.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"

class CWindowProperty {
public:
    // folder "" means the user's private runtime folder.
    explicit CWindowProperty(IMsgTarget& commandTarget, std::string folder = "");
    ~CWindowProperty();
    CWindowProperty(const CWindowProperty&) = delete;
    CWindowProperty& operator=(const CWindowProperty&) = delete;

    // Publishes (on first use) or changes the value. False with errno set on failure, and
    // Problem() saying what is wrong.
    bool Set(int value);
    // Withdraws the property; harmless when not published.
    void Remove();
    int Value() const { return m_nValue.load(); }
    const std::string& SocketPath() const { return m_socketPath; }
    // Why the property cannot be published ("" while nothing failed).
    const std::string& Problem() const { return m_problem; }

    static bool IsOutsideCommand(unsigned id);

private:
    void Serve();
    std::string Answer(const std::string& line);

    IMsgTarget& m_target;
    std::string m_socketPath;
    std::string m_problem;
    std::atomic<int> m_nValue{0};
    std::mutex m_mutex; // guards publishing and withdrawing
    int m_listenFd = -1;
    int m_stopFd = -1;
    std::thread m_thread;
};

// What a companion does: the paths of every published property of this user, and one
// request to one of them ("" when it cannot be reached).
std::vector<std::string> ListWindowProperties(const std::string& folder = "");
std::string QueryWindowProperty(const std::string& socketPath, const std::string& request);
