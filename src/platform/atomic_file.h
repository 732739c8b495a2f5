#pragma once
// Whole-file writes that never leave a partial file behind: the bytes go to a temporary file
// in the target's folder, are flushed to disk, and only then take the final name.
#include <cstddef>
#include <functional>
#include <string>

// Writes data as path, replacing an existing file of that name. 0 on success, else the errno
// of the step that failed; on failure no temporary file is left and an existing file at path
// is untouched.
int WriteFileAtomic(const std::string& path, const void* data, std::size_t size);

// Writes data under the first of nameFor(0), nameFor(1), ... nameFor(maxNames - 1) that does
// not exist yet; an existing file is never replaced, even one that appears while writing. All
// names must lie in the folder of nameFor(0). On success returns 0 and sets chosen; EEXIST
// when every name was taken; else the errno of the step that failed.
int WriteNewFileAtomic(const std::function<std::string(int)>& nameFor, int maxNames,
                       const void* data, std::size_t size, std::string& chosen);
