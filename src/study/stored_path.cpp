/*
 * Converts a path to column text plus a mark, and back, decoding only marked text.
 */
#include "study/stored_path.h"

#include "platform/escaped_bytes.h"

std::string StoredPathText(const std::string& path, bool& escaped) {
    std::string text = PrintableUtf8(path);
    // Any change PrintableUtf8 makes sets the mark, so it alone decides which paths count as
    // escaped.
    escaped = text != path;
    return escaped ? text : path;
}

std::string PathOfStoredText(const std::string& text, bool escaped) {
    std::string path;
    if (!escaped || !BytesOfPrintableUtf8(text, path)) {
        return text;
    }
    return path;
}
