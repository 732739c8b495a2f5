#pragma once
// Verifying a study record: every chain (each row's hash over its canonical content, each
// row linked to the one before it, no row missing between the first and the last), and
// every data file named in it against its recorded hash where the file is found.
#include <cstddef>
#include <string>

class IStudyStore;

struct CVerifyReport {
    bool ok = true;
    std::string problem; // the first break, naming the row ("" when ok)
    std::size_t measurements = 0;
    std::size_t events = 0;
    std::size_t chains = 0;
    std::size_t filesChecked = 0;
    std::size_t filesMissing = 0;
    // One line: the break, or what was checked.
    std::string Summary() const;
};

// Stops at the first break.
CVerifyReport VerifyStudyRecord(IStudyStore& store);
