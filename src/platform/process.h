#pragma once
// Starting a companion program detached from this one.
#include <string>

// Starts folder + name with no arguments, in a session of its own, with no inherited
// descriptors and standard streams on /dev/null. The name is never looked up in the current
// folder or the search path. False when it could not be started.
bool StartDetached(const std::string& folder, const std::string& name);
