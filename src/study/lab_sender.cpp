/*
 * Copies this PC's chained study records to the lab server from a background thread. Each pass of
 * Run opens the local store and the server as needed, compares the two chain heads and pushes the
 * next batch of rows after the server's head. A failure leads to a pause and another try, with the
 * rows still in the local store. Start and Stop control the thread, Wake cuts a pause short, and a
 * changed status goes to the callback. m_lock guards the flags, the status and the pointer Stop
 * uses to cancel a call in progress.
 */
#include "study/lab_sender.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "study/pg_store.h"
#include "study/study_store.h"
#include "study/sqlite_store.h"

std::string LabStatusText(const CLabStatus& status) {
    // An unreachable server shows as waiting even with a count of 0, so "up to date" needs both an
    // answer and an empty backlog.
    if (status.waiting > 0 || !status.reachable) {
        return "Lab store: " + std::to_string(status.waiting) + " waiting";
    }
    return "Lab store: up to date";
}

namespace {

std::string Brief(EStoreStatus status) {
    switch (status) {
    case EStoreStatus::Unreachable:
        return "the lab server cannot be reached; results wait on this PC";
    case EStoreStatus::Denied:
        return "the lab server does not let this user write; results wait on this PC";
    case EStoreStatus::Refused:
        return "the lab server refused this PC's rows; results wait on this PC";
    default:
        return "the lab server's store cannot be used; results wait on this PC";
    }
}

} // namespace

CLabSender::CLabSender(std::string localPath, std::string conninfo,
                       std::function<void(const CLabStatus&)> report, CLabSenderOptions options)
    : m_localPath(std::move(localPath)), m_conninfo(std::move(conninfo)),
      m_report(std::move(report)), m_options(options) {}

CLabSender::~CLabSender() {
    Stop();
}

void CLabSender::Start() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_thread.joinable()) {
        return;
    }
    if (::pipe2(m_abortPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_abortPipe[0] = m_abortPipe[1] = -1;
    }
    m_bStop = false;
    m_thread = std::thread([this] { Run(); });
}

void CLabSender::Wake() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The flag stays set until a Pause takes it, so a wake during a transfer makes the next
        // pause end at once.
        m_bWake = true;
    }
    m_cond.notify_all();
}

void CLabSender::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_thread.joinable()) {
            return;
        }
        m_bStop = true;
        // The pipe and Cancel cover different moments: while a connection is being opened
        // m_pActive is still null, and the pipe is what the opening call was given as its abort
        // signal.
        if (m_abortPipe[1] >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(m_abortPipe[1], &byte, 1);
        }
        if (m_pActive != nullptr) {
            m_pActive->Cancel();
        }
    }
    m_cond.notify_all();
    // The lock is released first because Run needs it to finish; the pipe is closed after the
    // join, since the thread may still be using it.
    m_thread.join();
    for (int& fd : m_abortPipe) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
}

CLabStatus CLabSender::Status() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_status;
}

bool CLabSender::Pause(int ms) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStop || m_bWake; });
    // A wake is spent by one pause. The result is false only after a stop, which ends the loop in
    // Run.
    m_bWake = false;
    return !m_bStop;
}

void CLabSender::Report(const CLabStatus& status) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (status == m_status) {
            return;
        }
        m_status = status;
    }
    // Called on the sender's thread without the lock, so the callback can call Status without a
    // deadlock.
    if (m_report) {
        m_report(status);
    }
}

void CLabSender::Run() {
    std::unique_ptr<IStudyStore> local;
    std::unique_ptr<CPgStore> server;
    CLabStatus status;
    int retryMs = m_options.retryFirstMs;
    // A failed attempt waits longer each time, so a server that is down is not hammered.
    auto backOff = [&] {
        // With a first wait of 1000 and a maximum of 5000, the waits are 1000, 2000, 4000 and then
        // 5000 each time.
        const int ms = retryMs;
        retryMs = std::min(retryMs * 2, m_options.retryMaxMs);
        return Pause(ms);
    };
    auto dropServer = [&] {
        // The pointer is cleared and the store destroyed under one lock, so Stop cannot call
        // Cancel on a destroyed store.
        std::lock_guard<std::mutex> lock(m_lock);
        m_pActive = nullptr;
        server.reset();
    };
    std::int64_t serverHead = 0; // what the server last said it holds of this chain
    bool running = true;
    while (running) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_bStop) {
                break;
            }
        }
        if (!local) {
            CStoreResult r;
            CSqliteOpenOptions open;
            open.readOnly = true;
            open.create = false;
            local = OpenSqliteStore(m_localPath, r, open);
            if (!local) {
                // Not made yet (no result taken), or being moved aside: looked at again.
                status.problem = r.message;
                status.brief = "this PC's study record cannot be read; nothing is sent";
                Report(status);
                running = Pause(m_options.checkMs);
                continue;
            }
        }
        CChainLink localHead;
        if (CStoreResult r = local->ChainHead(local->Origin(), localHead); !r.Ok()) {
            local.reset();
            status.problem = r.message;
            status.brief = "this PC's study record cannot be read; nothing is sent";
            Report(status);
            running = Pause(m_options.checkMs);
            continue;
        }
        // Until the server has answered, serverHead is 0 and the whole local chain counts as
        // waiting.
        status.waiting = std::max<std::int64_t>(0, localHead.seq - serverHead);
        if (!server) {
            CStoreResult r;
            CPgOpenOptions open;
            open.connectTimeoutS = m_options.connectTimeoutS;
            open.abortFd = m_abortPipe[0];
            std::unique_ptr<CPgStore> s = OpenPgStore(m_conninfo, r, open);
            if (!s) {
                status.reachable = false;
                status.problem = r.message;
                status.brief = Brief(r.status);
                Report(status);
                running = backOff();
                continue;
            }
            // Stop may have run while the connection was opening and found m_pActive null. Testing
            // m_bStop under the same lock that sets m_pActive means either this thread sees the
            // stop or Stop sees the pointer.
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_bStop) {
                break;
            }
            server = std::move(s);
            m_pActive = server.get();
        }
        CChainLink head;
        if (CStoreResult r = server->ChainHead(local->Origin(), head); !r.Ok()) {
            dropServer();
            status.reachable = false;
            status.problem = r.message;
            status.brief = Brief(r.status);
            Report(status);
            running = backOff();
            continue;
        }
        // Asked again on each pass, so the next batch starts from what the server holds, even
        // after a push whose outcome was lost.
        serverHead = head.seq;
        std::vector<CChainItem> rows;
        CStoreResult read = local->ReadChain(local->Origin(), head.seq, m_options.batchRows, rows);
        if (!read.Ok()) {
            local.reset();
            status.problem = read.message;
            status.brief = "this PC's study record cannot be read; nothing is sent";
            Report(status);
            running = Pause(m_options.checkMs);
            continue;
        }
        // A server that is ahead, say at 120 against 100 here, or a first new row whose prevHash
        // differs from the server's head hash, shows that the two chains have parted.
        if (head.seq > localHead.seq ||
            (!rows.empty() && rows.front().Link().prevHash != head.rowHash)) {
            // The server holds rows of this chain the PC's store does not: another store
            // file carries this one's id (a copy), or the PC's store was replaced.
            status.reachable = true;
            status.waiting = std::max<std::int64_t>(0, localHead.seq - head.seq);
            status.problem = "The lab store holds other rows under this PC's record " +
                             local->Origin() +
                             " than its own study record does (was the store file copied from "
                             "another PC?); nothing more is sent to it.";
            status.brief = Brief(EStoreStatus::Refused);
            Report(status);
            running = Pause(m_options.retryMaxMs);
            continue;
        }
        if (rows.empty()) {
            retryMs = m_options.retryFirstMs;
            status = {true, 0, "", ""};
            Report(status);
            running = Pause(m_options.checkMs);
            continue;
        }
        int stored = 0;
        const CChainItem& first = rows.front();
        const std::string& host = first.isEvent ? first.event.host : first.measurement.host;
        CStoreResult pushed = server->PushChain(local->Origin(), host, rows, localHead.seq, stored);
        if (!pushed.Ok()) {
            status.problem = pushed.message;
            status.brief = Brief(pushed.status);
            // Only an unreachable server has its connection dropped; after a denial or refusal the
            // same connection is tried again once the wait is over.
            if (pushed.status == EStoreStatus::Unreachable) {
                dropServer();
                status.reachable = false;
            } else {
                status.reachable = true;
            }
            Report(status);
            running = backOff();
            continue;
        }
        // No pause follows a stored batch, so a backlog goes out batch after batch: with a local
        // head of 250 and rows stored up to 100, 150 are left for the next passes.
        retryMs = m_options.retryFirstMs;
        serverHead = rows.back().Link().seq;
        status = {true, std::max<std::int64_t>(0, localHead.seq - serverHead), "", ""};
        Report(status);
    }
    dropServer();
}
