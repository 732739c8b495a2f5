/*
 * Supplies the id and the origin names stored with a row, each with a fallback for when its first
 * source gives nothing.
 */
#include "study/study_identity.h"

#include <cstdint>
#include <cstdio>
#include <pwd.h>
#include <random>
#include <sys/random.h>
#include <unistd.h>

std::string NewRecordId() {
    std::uint8_t b[16] = {};
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop asks for the rest; on an error all
    // 16 bytes are drawn again from std::random_device.
    while (got < sizeof b) {
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof b) {
        std::random_device device;
        for (std::uint8_t& v : b) {
            v = static_cast<std::uint8_t>(device());
        }
    }
    // Sets the version and variant bits: 0xF3 in byte 6 becomes 0x43.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    char text[40];
    std::snprintf(text, sizeof text,
                  "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string HostName() {
    char name[256] = {};
    // The last byte stays zero, so even a cut name is terminated.
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

std::string OsUserName() {
    const uid_t uid = geteuid();
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0') {
        // pw_name points into buffer, so it is copied out before returning.
        return found->pw_name;
    }
    return std::to_string(uid);
}
