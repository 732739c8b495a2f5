#pragma once
// The wall clock: seconds since 1970-01-01 00:00 UTC and the local time they stand for.
#include <cstdint>

struct CLocalTime {
    int year = 1970;   // e.g. 2026
    int month = 1;     // 1..12
    int day = 1;       // 1..31
    int hour = 0;      // 0..23
    int minute = 0;    // 0..59
    int second = 0;    // 0..59
    int dayOfWeek = 4; // 0 = Sunday
};

CLocalTime ToLocalTime(std::int64_t secondsSince1970);
// The seconds for a local time; the day of week is ignored. -1 when it cannot be formed.
std::int64_t FromLocalTime(const CLocalTime& local);

class IWallClock {
public:
    virtual ~IWallClock() = default;
    virtual std::int64_t Now() const = 0;
    CLocalTime LocalNow() const { return ToLocalTime(Now()); }
};

class CSystemClock : public IWallClock {
public:
    std::int64_t Now() const override;
};

// A clock that stands still until a test sets or advances it.
class CManualClock : public IWallClock {
public:
    explicit CManualClock(std::int64_t now = 0) : m_now(now) {}
    std::int64_t Now() const override { return m_now; }
    void Set(std::int64_t now) { m_now = now; }
    void Advance(std::int64_t seconds) { m_now += seconds; }

private:
    std::int64_t m_now;
};
