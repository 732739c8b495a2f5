#pragma once
// Where the study record lives, as the user names it (`--store`, the profile's `studyStore`):
// a file path or "sqlite:PATH" for the local SQLite store, a libpq connection string
// ("host=... dbname=...") or a "postgresql://" URI for a lab server. Credentials never
// belong in the address: a password in it is refused, with where a password goes instead.
// Standard library and libpq's own parser only.
#include <string>

enum class EStoreKind { Sqlite, Postgres };

struct CStoreAddress {
    EStoreKind kind = EStoreKind::Sqlite;
    std::string target; // the SQLite file's path, or the libpq connection string as given
};

// False with a message for the user when the text names no store this program can use.
bool ParseStoreAddress(const std::string& text, CStoreAddress& out, std::string& error);

// The server's address with nothing secret in it, for messages and the status bar
// ("lab.example.org:5432/study").
std::string DisplayServerAddress(const std::string& conninfo);
