#pragma once
// A private PostgreSQL server for one test, started by scripts/test-postgres.sh: initdb into
// a temporary folder, a free port on 127.0.0.1 and a Unix socket in that folder, stopped and
// removed when the object goes.
#include <string>

namespace zorvik::testing {

class PostgresServer {
  public:
    // Starts it; started() says whether that worked. With `tls`, ssl=on with a
    // self-signed certificate for 127.0.0.1 (certificate(), also its own root).
    explicit PostgresServer(bool tls = false);
    ~PostgresServer();  // stops it and removes the folder
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool started() const { return started_; }
    const std::string& folder() const { return folder_; }
    int port() const { return port_; }
    std::string certificate() const { return folder_ + "/server.crt"; }
    // Over the socket (trusted), as `role`, to `database`.
    std::string socketConninfo(const std::string& role, const std::string& database = "team") const;
    // Over TCP on 127.0.0.1 (password from `passfile`).
    std::string tcpConninfo(const std::string& role, const std::string& passfile,
                            const std::string& database = "team") const;
    // Runs SQL as the superuser on `database`; false (with the reason on stderr) on failure.
    bool admin(const std::string& sql, const std::string& database = "postgres") const;

    bool kill();     // SIGKILL, as in a crash
    bool restart();  // after kill
    bool stop();

  private:
    bool script(const std::string& args) const;
    std::string folder_;
    int port_ = 0;
    bool started_ = false;
};

// Creates the database "team", the roles alice and bob (passwords "alice-pw", "bob-pw",
// members of the role zorvik_team), and the schema with `databaseFolder`'s company database
// recorded. False on failure.
bool prepareTeamDatabase(PostgresServer& server, const std::string& databaseFolder);

}  // namespace zorvik::testing
