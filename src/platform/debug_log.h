#pragma once
// The debug log channel: each event becomes one 136-byte record at offset 0 of a shared
// memory block, replacing the one before, and a bound listener is told by a datagram.
// Nothing is written to a file; writing never fails the caller and never waits for long.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t DEBUGLOG_RECORD_SIZE = 136;
constexpr std::size_t DEBUGLOG_TEXT_SIZE = 128;
constexpr std::size_t DEBUGLOG_BLOCK_SIZE = 4096;

// One record as read back from the block.
struct CDebugLogRecord {
    std::uint32_t time = 0;
    char kind = 0; // 'N' ordinary, 'E' caught exception
    char area = 0; // 'P' program and link, 'D' monitor state, 'S' enumeration and hot-plug
    std::string text;
};

// Decodes the first 136 bytes of a block; the length is clamped to the text field.
CDebugLogRecord DecodeDebugLogRecord(const unsigned char* block);

// Each user's block of their own, "/NX7B-<user id>": the first user to create a block of one
// name would otherwise keep every other user from logging. DEBUGLOG_BLOCK_ENV names another
// block of the same prefix (a test run and the programs it starts use one of their own, and
// remove it when done); a name of any other form is ignored.
constexpr const char* DEBUGLOG_BLOCK_PREFIX = "/NX7B-";
constexpr const char* DEBUGLOG_BLOCK_ENV = "TENVRA_DEBUG_LOG_BLOCK";
std::string DebugLogDefaultBlockName();

// Reads the record at the start of an open block without mapping it (the writer may shrink
// the block at any time); bytes past the block's end read as 0. False on a read error.
bool ReadDebugLogBlock(int fd, unsigned char (&record)[DEBUGLOG_RECORD_SIZE]);

// Why path cannot serve as a private folder ("/tmp/x belongs to another user"); "" when it
// is a folder of ours closed to everyone else.
std::string PrivateFolderProblem(const std::string& path);
// The user's private runtime folder: $XDG_RUNTIME_DIR when it is private, else
// /tmp/tenvra-<user id>, made when missing. "" when neither will do, the reason in problem.
std::string PrivateRuntimeFolder(std::string* problem = nullptr);

// The listener's socket in the user's runtime folder ("" when no private folder exists).
std::string DebugLogDefaultSocketPath();

class CDebugLog {
public:
    static void Write(char kind, char area, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void Close();

    // Where the channel lives. Tests point it elsewhere so that parallel runs do not share
    // one block; the change takes effect at the next creation of the channel.
    static void SetChannel(const std::string& blockName, const std::string& socketPath);
};
