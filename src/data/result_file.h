#pragma once
// One kept result on its way to its data file, in three steps on two threads: made on the
// user-interface thread from the document (CTenvraDoc::PrepareDataFile: the name, the header
// texts, a copy of the snapshot and the file's bytes), written on any thread
// (WriteResultFile: no window, no document), and shown on the user-interface thread again.
// The job owns everything it needs, so live packets and the next result cannot change it.
#include <cstdint>
#include <string>
#include <vector>

#include "data/data_file.h"
#include "data/doc_frame.h"

struct CResultFile {
    // ---- made on the user-interface thread ----
    // The path to write; "" when no name was chosen (Save As cancelled): nothing is written.
    std::string path;
    // The path came from Save As, which has asked before replacing a file; a generated name
    // never replaces one (numbered names instead).
    bool userChose = false;
    // The file's contents; content.store 0: the monitor says not to store it.
    CDataFileContent content;
    // The whole file; empty when nothing is to be written.
    std::vector<std::uint8_t> bytes;
    // The result's history row, as it was when the result came.
    int historyError = 0;
    CHistoryRecord history;

    // ---- set by WriteResultFile ----
    bool written = false;
    int error = 0;     // the errno of the step that failed; EEXIST: every numbered name taken
    std::string saved; // the path the file was written under ("" when none)
};

// Writes file.bytes under file.path (a generated name that is taken gets the next numbered
// name), through a temporary file, flushed to disk. Sets written, error and saved. Nothing
// is done when bytes is empty. Any thread.
void WriteResultFile(CResultFile& file);

// "File Write Error!" and, on the next line, the path and the system's reason.
std::string WriteErrorText(const CResultFile& file);
// "Saved as NAME": the name the file was written under.
std::string SavedAsText(const std::string& path);
