#pragma once
// Points the debug log channel at a block of the test's own and reads back its latest
// record, so a test can see which line an operation wrote (or that it wrote none).
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/debug_log.h"

class CLogProbe {
public:
    CLogProbe() : m_block("/NX7B-devtest-" + std::to_string(getpid())) {
        CDebugLog::Close();
        CDebugLog::SetChannel(m_block, "");
    }
    ~CLogProbe() {
        CDebugLog::Close();
        shm_unlink(m_block.c_str());
    }
    CLogProbe(const CLogProbe&) = delete;
    CLogProbe& operator=(const CLogProbe&) = delete;

    CDebugLogRecord Last() const {
        CDebugLogRecord r;
        int fd = shm_open(m_block.c_str(), O_RDONLY, 0);
        if (fd < 0) {
            return r;
        }
        unsigned char record[DEBUGLOG_RECORD_SIZE];
        if (ReadDebugLogBlock(fd, record)) {
            r = DecodeDebugLogRecord(record);
        }
        close(fd);
        return r;
    }
    std::string LastText() const { return Last().text; }
    // A record no operation writes, to see afterwards whether anything was logged.
    void Mark() const { CDebugLog::Write('N', 'P', "--mark--"); }
    bool Unchanged() const { return LastText() == "--mark--"; }

private:
    std::string m_block;
};
