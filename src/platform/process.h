#pragma once
// Starting a companion program, or another copy of this one, detached from this one.
#include <string>
#include <vector>

// Starts folder + name with args (no shell sees them), in a session of its own, with no
// inherited descriptors and standard streams on /dev/null. The name is never looked up in
// the current folder or the search path. False when it could not be started.
bool StartDetached(const std::string& folder, const std::string& name,
                   const std::vector<std::string>& args = {});
