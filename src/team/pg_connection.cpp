#include "team/pg_connection.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zorvik::team {
namespace {

// Keyword/value arrays for PQconnectdbParams: the user's string (expanded by libpq, so
// a URI, a service name or keywords all work), then the program's defaults.
struct ConnectParams {
    std::vector<std::string> storage;
    std::vector<const char*> keys, values;
    ConnectParams(const std::string& conninfo, int timeout) {
        storage = {"dbname", conninfo,          "application_name",
                   "zorvik", "connect_timeout", std::to_string(timeout)};
        bool hasTimeout = false;
        char* err = nullptr;
        if (PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err)) {
            for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o)
                if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr)
                    hasTimeout = true;
            PQconninfoFree(opts);
        }
        if (err != nullptr) PQfreemem(err);
        // Defaults come first: with expand_dbname the dbname entry's settings override
        // earlier entries only, so put the user's string last.
        // UTF-8 on the wire (role names); and on TCP a dead peer is noticed within about three
        // seconds instead of the system's minutes: keepalives for an idle connection (1 s idle,
        // then one probe a second, two unanswered), tcp_user_timeout for data sent and not
        // acknowledged. A peer that acknowledges but never answers is the answer deadline's
        // (setAnswerDeadline).
        keys = {"application_name", "client_encoding",     "tcp_user_timeout",
                "keepalives_idle",  "keepalives_interval", "keepalives_count"};
        values = {"zorvik", "UTF8", "2500", "1", "1", "2"};
        if (!hasTimeout) {
            keys.push_back("connect_timeout");
            values.push_back(storage[5].c_str());
        }
        keys.push_back("dbname");
        values.push_back(storage[1].c_str());
        keys.push_back(nullptr);
        values.push_back(nullptr);
    }
};

void ignoreNotice(void*, const char*) {}

}  // namespace

bool PgResult::ok() const {
    if (!result_) return false;
    const ExecStatusType s = PQresultStatus(result_.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string PgResult::text(int row, int col) const {
    const char* v = PQgetvalue(result_.get(), row, col);
    return std::string(v, static_cast<std::size_t>(PQgetlength(result_.get(), row, col)));
}

std::string PgResult::bytes(int row, int col) const {
    std::size_t length = 0;
    unsigned char* raw = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(result_.get(), row, col)), &length);
    if (raw == nullptr) return {};
    std::string out(reinterpret_cast<const char*>(raw), length);
    PQfreemem(raw);
    return out;
}

long long PgResult::number(int row, int col) const {
    return std::strtoll(PQgetvalue(result_.get(), row, col), nullptr, 10);
}

std::string PgResult::sqlState() const {
    if (!result_) return {};
    const char* s = PQresultErrorField(result_.get(), PG_DIAG_SQLSTATE);
    return s != nullptr ? s : "";
}

std::string PgResult::errorMessage() const {
    return result_ ? PQresultErrorMessage(result_.get()) : "no result";
}

PgConnection::~PgConnection() { close(); }

bool PgConnection::connect(const std::string& conninfo, int connectTimeoutSeconds) {
    close();
    ConnectParams p(conninfo, connectTimeoutSeconds);
    conn_ = PQconnectdbParams(p.keys.data(), p.values.data(), 1);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
        error_ = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
        close();
        return false;
    }
    PQsetNoticeProcessor(conn_, &ignoreNotice, nullptr);
    error_.clear();
    return true;
}

bool PgConnection::startConnect(const std::string& conninfo, int connectTimeoutSeconds) {
    close();
    ConnectParams p(conninfo, connectTimeoutSeconds);
    conn_ = PQconnectStartParams(p.keys.data(), p.values.data(), 1);
    if (conn_ == nullptr || PQstatus(conn_) == CONNECTION_BAD) {
        error_ = conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory";
        close();
        return false;
    }
    polling_ = true;
    return true;
}

int PgConnection::pollConnect() {
    if (conn_ == nullptr) return -1;
    if (!polling_) return PQstatus(conn_) == CONNECTION_OK ? 1 : -1;
    // Ask libpq only when the socket is ready for what it waits on; otherwise come back later.
    for (int round = 0; round < 16; ++round) {
        const PostgresPollingStatusType s = PQconnectPoll(conn_);
        if (s == PGRES_POLLING_OK) {
            polling_ = false;
            PQsetNoticeProcessor(conn_, &ignoreNotice, nullptr);
            error_.clear();
            return 1;
        }
        if (s == PGRES_POLLING_FAILED) {
            error_ = PQerrorMessage(conn_);
            close();
            return -1;
        }
        pollfd fd{PQsocket(conn_),
                  static_cast<short>(s == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        if (::poll(&fd, 1, 0) <= 0) return 0;
    }
    return 0;
}

void PgConnection::close() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
    polling_ = false;
}

bool PgConnection::isOpen() const {
    return conn_ != nullptr && !polling_ && PQstatus(conn_) == CONNECTION_OK;
}

std::string PgConnection::role() {
    const PgResult r = exec("SELECT session_user");
    return r.ok() && r.rows() == 1 ? r.text(0, 0) : std::string();
}

PgResult PgConnection::exec(const std::string& sql, const std::vector<PgParam>& params) {
    if (conn_ == nullptr || polling_) return PgResult();
    std::vector<const char*> values;
    std::vector<int> lengths, formats;
    for (const PgParam& p : params) {
        values.push_back(p.null ? nullptr : p.value.data());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    if (deadline_.count() <= 0) {
        PgResult r(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                                values.data(), lengths.data(), formats.data(), 0));
        if (!r.ok()) error_ = r.get() != nullptr ? r.errorMessage() : PQerrorMessage(conn_);
        return r;
    }
    // With a deadline: sent without blocking, the answer awaited on the socket at most until
    // the deadline; a server that has not answered by then is given up (the connection closed).
    if (PQsetnonblocking(conn_, 1) != 0 ||
        PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr,
                          values.data(), lengths.data(), formats.data(), 0) == 0) {
        error_ = PQerrorMessage(conn_);
        return PgResult();
    }
    const auto end = std::chrono::steady_clock::now() + deadline_;
    PGresult* last = nullptr;
    for (;;) {
        const int flushed = PQflush(conn_);
        if (flushed < 0) break;
        if (flushed == 0 && PQisBusy(conn_) == 0) {
            PGresult* r = PQgetResult(conn_);
            if (r == nullptr) {
                PgResult out(last);
                if (!out.ok())
                    error_ = last != nullptr ? out.errorMessage() : PQerrorMessage(conn_);
                return out;
            }
            if (last != nullptr) PQclear(last);
            last = r;
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (last != nullptr) PQclear(last);
            close();
            error_ =
                "no answer from the server within " + std::to_string(deadline_.count()) + " ms";
            return PgResult();
        }
        pollfd fd{PQsocket(conn_), static_cast<short>(POLLIN | (flushed == 1 ? POLLOUT : 0)), 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready > 0 && PQconsumeInput(conn_) == 0) break;
    }
    if (last != nullptr) PQclear(last);
    error_ = PQerrorMessage(conn_);
    return PgResult();
}

bool PgConnection::copyIn(const std::string& copySql, const std::string& rows) {
    if (conn_ == nullptr) return false;
    // COPY runs in blocking mode (the kernel's tcp_user_timeout bounds a dead peer).
    PQsetnonblocking(conn_, 0);
    PgResult start(PQexec(conn_, copySql.c_str()));
    if (PQresultStatus(start.get()) != PGRES_COPY_IN) {
        error_ = start.get() != nullptr ? start.errorMessage() : PQerrorMessage(conn_);
        return false;
    }
    bool sent = PQputCopyData(conn_, rows.data(), static_cast<int>(rows.size())) == 1;
    if (PQputCopyEnd(conn_, sent ? nullptr : "send failed") != 1) sent = false;
    PgResult end(PQgetResult(conn_));
    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    if (!end.ok()) {
        error_ = end.get() != nullptr ? end.errorMessage() : PQerrorMessage(conn_);
        return false;
    }
    return sent;
}

std::optional<std::string> normaliseConninfo(const std::string& text, std::string& error) {
    std::string s = text;
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    if (s.empty()) {
        error = "empty";
        return std::nullopt;
    }
    const bool uri = s.rfind("postgresql://", 0) == 0 || s.rfind("postgres://", 0) == 0;
    if (!uri && s.find('=') == std::string::npos) s = "service=" + s;
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(s.c_str(), &err);
    if (opts == nullptr) {
        error = err != nullptr ? err : "cannot parse";
        if (err != nullptr) PQfreemem(err);
        return std::nullopt;
    }
    PQconninfoFree(opts);
    return s;
}

bool conninfoHasPassword(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (err != nullptr) PQfreemem(err);
    if (opts == nullptr) return false;
    bool has = false;
    for (PQconninfoOption* o = opts; o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) has = true;
    PQconninfoFree(opts);
    return has;
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::optional<std::string> fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out(hex.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = digit(hex[2 * i]), lo = digit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace zorvik::team
