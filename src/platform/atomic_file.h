#pragma once
// Whole-file writes that never leave a partial file behind: the bytes go to a temporary file
// in the target's folder, are flushed to disk, and only then take the final name. Where the
// file system has unnamed temporary files the temporary file has no name until it is
// complete; otherwise it is named ".tenvra-<pid>-<n>.tmp", and such files left by a
// process that died are removed at the programs' start (RemoveStaleTemporaryFiles), never
// by a write: a sweep reads the whole folder, far too slow to run before every file.
#include <cstddef>
#include <functional>
#include <string>
#include <sys/statfs.h>
#include <sys/types.h>

// Writes data as path, replacing an existing file of that name. A symbolic link is followed
// and its target replaced; a replaced file's permission bits, owner and group are kept where
// the system allows. 0 on success, else the errno of the step that failed; on failure no
// temporary file is left and an existing file at path is untouched.
int WriteFileAtomic(const std::string& path, const void* data, std::size_t size);

// Writes data under the first of nameFor(0), nameFor(1), ... nameFor(maxNames - 1) that does
// not exist yet; an existing file is never replaced, even one that appears while writing. All
// names must lie in the folder of nameFor(0). On success returns 0 and sets chosen; EEXIST
// when every name was taken; else the errno of the step that failed. On a file system with
// neither a no-replace rename nor hard links the file is created under its final name
// exclusively and written there (a failed write removes it again).
int WriteNewFileAtomic(const std::function<std::string(int)>& nameFor, int maxNames,
                       const void* data, std::size_t size, std::string& chosen);

// Removes from folder the temporary files that writers of this user left when they died:
// plain files of the name form above, of a process that no longer exists, that either no
// writer holds (their writer keeps them locked while they have that name; trusted on a file
// system of this machine only, where every writer runs on this kernel) or have been left
// untouched for a minute (on a shared file system the writer may live on another host).
// Returns how many were removed.
int RemoveStaleTemporaryFiles(const std::string& folder);

// The system calls that give a finished file its name, replaceable so that tests can play
// a file system lacking some of them. Each returns 0 or -1 with errno set, as the system does.
struct CFileNamingCalls {
    // An unnamed file in folder (O_TMPFILE); the descriptor or -1.
    int (*openUnnamed)(const char* folder, int flags, mode_t mode);
    // Gives the unnamed file behind fd the name to, failing with EEXIST on an existing name.
    int (*linkUnnamed)(int fd, const char* to);
    // Renames without replacing (RENAME_NOREPLACE).
    int (*renameNoReplace)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    // The file system an open folder lies on (fstatfs).
    int (*folderSystem)(int folderFd, struct statfs* info);
};
CFileNamingCalls SystemFileNamingCalls();
// Sets the calls used from now on; returns the ones used before.
CFileNamingCalls SetFileNamingCalls(const CFileNamingCalls& calls);
