#include "postgres_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "team/pg_connection.h"
#include "team/team_init.h"

#ifndef ZORVIK_SOURCE_DIR
#error "ZORVIK_SOURCE_DIR must name the source tree"
#endif

namespace zorvik::testing {
namespace {

// A loopback port nothing listens on, below the kernel's range of source ports: a server
// stopped and started again on its port must find it free, and a port in that range can be
// taken meanwhile by any outgoing connection (even by a client's reconnect to the stopped
// server, which the kernel may connect to itself).
int freePort() {
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 97u};
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = 20000 + static_cast<int>(next.fetch_add(7919) % 12000u);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) return 0;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

}  // namespace

PostgresServer::PostgresServer(bool tls) {
    char pattern[] = "/tmp/zorvik-pg-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    for (int attempt = 0; attempt < 3 && !started_; ++attempt) {
        port_ = freePort();
        started_ = port_ > 0 &&
                   script("start " + folder_ + " " + std::to_string(port_) + (tls ? " tls" : ""));
    }
}

PostgresServer::~PostgresServer() {
    if (!folder_.empty()) {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
}

bool PostgresServer::script(const std::string& args) const {
    const std::string command =
        std::string(ZORVIK_SOURCE_DIR) + "/scripts/test-postgres.sh " + args;
    return std::system(command.c_str()) == 0;
}

std::string PostgresServer::socketConninfo(const std::string& role,
                                           const std::string& database) const {
    return "host=" + folder_ + " port=" + std::to_string(port_) + " user=" + role +
           " dbname=" + database;
}

std::string PostgresServer::tcpConninfo(const std::string& role, const std::string& passfile,
                                        const std::string& database) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=" + role +
           " dbname=" + database + " passfile=" + passfile;
}

bool PostgresServer::admin(const std::string& sql, const std::string& database) const {
    team::PgConnection conn;
    if (!conn.connect(socketConninfo("zorvik_admin", database))) {
        std::fprintf(stderr, "admin connection: %s\n", conn.error().c_str());
        return false;
    }
    PGresult* r = PQexec(conn.raw(), sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    const bool ok = s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    if (!ok) std::fprintf(stderr, "admin SQL failed: %s\n", PQresultErrorMessage(r));
    PQclear(r);
    return ok;
}

bool PostgresServer::kill() { return script("kill " + folder_); }
bool PostgresServer::restart() { return script("restart " + folder_); }
bool PostgresServer::stop() { return script("stop " + folder_); }

bool prepareTeamDatabase(PostgresServer& server, const std::string& databaseFolder) {
    // A UTF-8 character type, as a stock server's: the notes' trigrams hold their Chinese.
    if (!server.admin("CREATE DATABASE team TEMPLATE template0 LC_CTYPE 'C.UTF-8'")) return false;
    if (!server.admin("CREATE ROLE zorvik_team NOLOGIN; "
                      "CREATE ROLE alice LOGIN PASSWORD 'alice-pw' IN ROLE zorvik_team; "
                      "CREATE ROLE bob LOGIN PASSWORD 'bob-pw' IN ROLE zorvik_team;"))
        return false;
    // team-init grants the group its rights: nothing else is granted by hand.
    std::string report;
    if (team::initTeamDatabase(server.socketConninfo("zorvik_admin"), databaseFolder, report) !=
        0) {
        std::fprintf(stderr, "team-init: %s\n", report.c_str());
        return false;
    }
    return true;
}

}  // namespace zorvik::testing
