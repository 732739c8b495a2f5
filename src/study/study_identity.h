#pragma once
// Who and where a row comes from: a fresh random id for each row, the PC's host name and
// the OS user.
#include <string>

// A random (version 4) UUID, "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", from the system's
// random source.
std::string NewRecordId();
// The PC's host name; "localhost" when it has none.
std::string HostName();
// The OS user's login name; the numeric user id when the account has no name.
std::string OsUserName();
