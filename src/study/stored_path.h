#pragma once
// A data file's path as the store's text columns keep it. A path is bytes and need not be
// UTF-8, while the columns hold UTF-8 text (the lab server refuses anything else): a path
// that reads as itself (printable UTF-8, no backslash) is kept as it is, as every row
// written before; any other is kept as its reversible escape (platform/escaped_bytes.h)
// with a mark beside it, so that a row without the mark always reads literally, a
// backslash included. The row's hash is of the path's bytes, whichever way it is kept.
// Standard library only.
#include <string>

// The text to keep for path; escaped tells whether it is the escape.
std::string StoredPathText(const std::string& path, bool& escaped);
// The path back from what was kept. A marked text that is no well-formed escape (changed
// by hand) is taken as it is: its hash then no longer matches, and verify says so.
std::string PathOfStoredText(const std::string& text, bool escaped);
