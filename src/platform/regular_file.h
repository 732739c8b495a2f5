#pragma once
// Reading a whole file that the user named: opened without waiting, so a named pipe or a
// device never holds up the caller, and refused unless it is a regular file.
#include <cstddef>
#include <string>

enum class EFileRead {
    Ok,
    OpenFailed, // error holds the errno
    NotRegular, // a folder, named pipe, device or socket
    TooLarge,   // the first limit bytes were read; more follow
    ReadFailed, // error holds the errno
};

// Reads at most limit bytes of the regular file at path into bytes. On TooLarge, bytes
// holds the first limit bytes; on any other failure it is empty.
EFileRead ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes,
                          int& error);
// The same for name inside the open folder descriptor folder (AT_FDCWD: the current folder),
// for a walk that must not depend on how long the whole path has grown.
EFileRead ReadRegularFileAt(int folder, const std::string& name, std::size_t limit,
                            std::string& bytes, int& error);

// "not a regular file", "larger than 65536 bytes", or the system's text for error.
std::string FileReadText(EFileRead result, int error, std::size_t limit);
