/*
 * Decides from the shape of the user's text whether it names an SQLite file or a PostgreSQL
 * server, and turns a server address back into a short text for display. ParseStoreAddress tries
 * the forms in a fixed order, from explicit prefixes down to a plain path, and the first match
 * decides. Server forms also pass through CheckConninfo, which has libpq parse the text without
 * connecting. No state is kept between calls.
 */
#include "study/store_address.h"

#include <libpq-fe.h>

namespace {

// rfind with start position 0 can match only at the very beginning, so a long text is not searched
// further.
bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

constexpr const char* kPasswordHelp =
    "A password does not belong in the study store's address. Put it in the password file "
    "(~/.pgpass, mode 0600) or use a service file (~/.pg_service.conf with service=NAME), "
    "a client certificate or Kerberos.";

// Looks through libpq's own reading of the connection text, so that a URI and a
// keyword string are judged alike.
bool CheckConninfo(const std::string& text, std::string& error) {
    char* parseError = nullptr;
    // libpq allocates both the option array and the error text; each return path frees what it
    // received. The array holds the options libpq knows, given or not, and ends with a null
    // keyword.
    PQconninfoOption* options = PQconninfoParse(text.c_str(), &parseError);
    if (options == nullptr) {
        error = "The lab server's address cannot be read";
        if (parseError != nullptr) {
            std::string detail = parseError;
            // libpq ends its message with a newline, which is trimmed so that the closing full
            // stop follows directly.
            while (!detail.empty() && (detail.back() == '\n' || detail.back() == ' ')) {
                detail.pop_back();
            }
            error += ": " + detail;
            PQfreemem(parseError);
        }
        error += ".";
        return false;
    }
    bool ok = true;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        // An option absent from the text has a null val, so that is tested before reading it. An
        // empty password= passes.
        if (std::string(o->keyword) == "password" && o->val != nullptr && *o->val != '\0') {
            error = kPasswordHelp;
            ok = false;
        }
    }
    PQconninfoFree(options);
    return ok;
}

} // namespace

// Both outputs are reset first, so kind starts as Sqlite. A server text is stored in out before it
// is checked, so callers must test the return value before using out.
bool ParseStoreAddress(const std::string& text, CStoreAddress& out, std::string& error) {
    out = {};
    error.clear();
    if (text.empty()) {
        error = "The study store's address is empty.";
        return false;
    }
    if (StartsWith(text, "sqlite:")) {
        out.target = text.substr(7);
        if (StartsWith(out.target, "//")) {
            out.target = out.target.substr(2); // sqlite:///path as well as sqlite:/path
        }
        if (out.target.empty()) {
            error = "The study store's address names no file after \"sqlite:\".";
            return false;
        }
        return true;
    }
    if (StartsWith(text, "postgresql://") || StartsWith(text, "postgres://")) {
        out.kind = EStoreKind::Postgres;
        out.target = text;
        return CheckConninfo(text, error);
    }
    const std::size_t scheme = text.find("://");
    if (scheme != std::string::npos && text.find('/') > scheme) {
        error = "The study store's address \"" + text.substr(0, scheme) +
                "://\" is of a kind this program does not know: give a file path, "
                "\"sqlite:PATH\", a \"postgresql://\" URI or a libpq connection string.";
        return false;
    }
    // A keyword string ("host=lab dbname=study") has an "=" before any "/"; a path
    // never starts that way.
    const std::size_t equals = text.find('=');
    // With no slash at all find returns npos, the largest value, so "host=lab" counts as a keyword
    // string. "data/a=b.db" has its slash first and stays a path; a file named "a=b.db" needs "./"
    // or "sqlite:" in front.
    if (text.front() != '/' && text.front() != '.' && equals != std::string::npos &&
        text.find('/') > equals) {
        out.kind = EStoreKind::Postgres;
        out.target = text;
        return CheckConninfo(text, error);
    }
    out.target = text;
    return true;
}

// Copies only host, port, database and service, so a user name or password never reaches the
// result. "host=lab port=5432 dbname=study" gives "lab:5432/study", and a service name takes the
// place of the host. Text that libpq cannot parse gives a fixed phrase with no part of the input.
std::string DisplayServerAddress(const std::string& conninfo) {
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), nullptr);
    if (options == nullptr) {
        return "the lab server";
    }
    std::string host, port, db, service;
    for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
        const std::string key = o->keyword;
        const std::string val = o->val != nullptr ? o->val : "";
        // An absent host still enters here and sets empty text, so hostaddr can fill in only
        // because libpq lists it after host.
        if (key == "host" || (key == "hostaddr" && host.empty())) {
            host = val;
        } else if (key == "port") {
            port = val;
        } else if (key == "dbname") {
            db = val;
        } else if (key == "service") {
            service = val;
        }
    }
    PQconninfoFree(options);
    std::string out = !service.empty() ? "service " + service : host.empty() ? "localhost" : host;
    if (!port.empty()) {
        out += ":" + port;
    }
    if (!db.empty()) {
        out += "/" + db;
    }
    return out;
}
