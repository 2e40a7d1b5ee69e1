#pragma once
// A thin owner of one libpq connection and its results. Every statement goes through
// execParams with its values as parameters (never pasted into the text); byte strings
// (GBK names and notes) travel as binary bytea parameters, numbers and ids as text.
//
// Threads: one thread at a time per connection.
#include <libpq-fe.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::team {

// One parameter: text (format 0) or binary bytes (format 1); null when `null` is set.
struct PgParam {
    std::string value;
    bool binary = false;
    bool null = false;
    static PgParam text(std::string v) { return PgParam{std::move(v), false, false}; }
    static PgParam bytes(std::string v) { return PgParam{std::move(v), true, false}; }
};

// Owns a PGresult.
class PgResult {
  public:
    PgResult() = default;
    explicit PgResult(PGresult* r) : result_(r, &PQclear) {}
    bool ok() const;  // PGRES_COMMAND_OK or PGRES_TUPLES_OK
    int rows() const { return result_ ? PQntuples(result_.get()) : 0; }
    bool isNull(int row, int col) const { return PQgetisnull(result_.get(), row, col) != 0; }
    // The value as text (text-format results).
    std::string text(int row, int col) const;
    // A bytea column of a text-format result, decoded from its escaped form.
    std::string bytes(int row, int col) const;
    long long number(int row, int col) const;
    // The SQLSTATE of an error ("" when none) and the server's message.
    std::string sqlState() const;
    std::string errorMessage() const;
    PGresult* get() const { return result_.get(); }

  private:
    std::shared_ptr<PGresult> result_;
};

class PgConnection {
  public:
    PgConnection() = default;
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Connects with `conninfo` (a keyword/value string or a URI), adding connect_timeout
    // (seconds) when the string names none and application_name "zorvik". True when the
    // connection is up; otherwise error() says why.
    bool connect(const std::string& conninfo, int connectTimeoutSeconds = 3);
    // Starts a connection without waiting; poll() advances it. False when it could not even start.
    bool startConnect(const std::string& conninfo, int connectTimeoutSeconds = 3);
    // Advances a started connection: 1 connected, 0 still going, -1 failed.
    int pollConnect();
    void close();
    bool isOpen() const;  // connected and not broken
    std::string error() const { return error_; }
    PGconn* raw() const { return conn_; }
    // The role the session logged in as (session_user: what the server records as author).
    std::string role();

    // Runs one statement. With an answer deadline set, waits at most that long for the whole
    // answer; a server that does not answer in time is given up: the connection is closed
    // (isOpen() false) and a null result returned.
    PgResult exec(const std::string& sql, const std::vector<PgParam>& params = {});
    // 0 (the default): exec waits as long as libpq does.
    void setAnswerDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
    // Sends COPY data rows (already in COPY text format) for a COPY ... FROM STDIN statement.
    bool copyIn(const std::string& copySql, const std::string& rows);

  private:
    PGconn* conn_ = nullptr;
    std::string error_;
    bool polling_ = false;
    std::chrono::milliseconds deadline_{0};
};

// Parses a conninfo string; nullopt (with `error`) when libpq cannot parse it. A string
// without '=' and not a URI is taken as a service name ("service=NAME").
std::optional<std::string> normaliseConninfo(const std::string& text, std::string& error);
// True when the (parsable) conninfo sets a password.
bool conninfoHasPassword(const std::string& conninfo);

// Hex of bytes, and back (for COPY rows and the queue file).
std::string toHex(const std::string& bytes);
std::optional<std::string> fromHex(const std::string& hex);

}  // namespace zorvik::team
