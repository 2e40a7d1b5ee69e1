// TLS to the team server: a private server with ssl=on and a self-signed certificate; a
// connection string asking for TLS gets an encrypted connection, one that verifies the
// server against a root certificate that did not sign it is refused, with libpq's reason.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "crm/category_operations.h"
#include "crm/customer_store.h"
#include "platform/paths.h"
#include "platform/ui_port.h"
#include "support/folder_objects.h"
#include "team_fixture.h"

namespace zorvik::testing {
namespace {

class TeamTls : public ::testing::Test, protected FolderObjects {
  protected:
    platform::ScopedRecorders recorders;  // empty for each test, emptied after it
    void SetUp() override {
        writeNumberedDatabase(kTeamRecords, 1);
        ASSERT_EQ(db.openDatabase(platform::currentDirectory(), errors, finalOpenSteps(marketing)),
                  1);
        ASSERT_EQ(userData.load(platform::currentDirectory(), platform::messages(), errors), 0);
        server = std::make_unique<PostgresServer>(true);
        ASSERT_TRUE(server->started());
        ASSERT_TRUE(prepareTeamDatabase(*server, "."));
        passfile = dir.path() + "/pgpass";
        {
            std::ofstream f(passfile);
            f << "127.0.0.1:" << server->port() << ":team:alice:alice-pw\n";
        }
        ::chmod(passfile.c_str(), 0600);
        platform::recordingMessages().clear();
    }
    void TearDown() override {
        stores.install(nullptr);
        server.reset();
    }
    std::string tcp(const std::string& options) const {
        return server->tcpConninfo("alice", passfile) + " " + options;
    }
    std::unique_ptr<PostgresServer> server;
    std::string passfile;
};

TEST_F(TeamTls, EncryptedWhenAskedAndRefusedAgainstAWrongRoot) {
    // Asked for: encrypted, as libpq and the server both say.
    team::PgConnection c;
    ASSERT_TRUE(c.connect(tcp("sslmode=require"))) << c.error();
    EXPECT_EQ(PQsslInUse(c.raw()), 1);
    const team::PgResult r = c.exec("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()");
    ASSERT_TRUE(r.ok()) << r.errorMessage();
    EXPECT_EQ(r.text(0, 0), "t");
    // Not asked for: the same server also takes a plain connection.
    team::PgConnection plain;
    ASSERT_TRUE(plain.connect(tcp("sslmode=disable"))) << plain.error();
    EXPECT_EQ(PQsslInUse(plain.raw()), 0);

    // The server verified against its own certificate: accepted, name included.
    team::PgConnection verified;
    EXPECT_TRUE(verified.connect(tcp("sslmode=verify-full sslrootcert=" + server->certificate())))
        << verified.error();

    // Against a root that did not sign it: refused, and joining says why.
    const std::string wrong = dir.path() + "/wrong-root.crt";
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=other -keyout '" +
        dir.path() + "/wrong-root.key' -out '" + wrong + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0);
    team::PgConnection refused;
    EXPECT_FALSE(refused.connect(tcp("sslmode=verify-full sslrootcert=" + wrong)));
    EXPECT_NE(refused.error().find("certificate verify failed"), std::string::npos)
        << refused.error();
    EXPECT_EQ(
        team::joinTeamCommand(userData, marketing, callbacks, stores, platform::currentDirectory(),
                              tcp("sslmode=verify-full sslrootcert=" + wrong),
                              platform::recordingMessages(), platform::fields()),
        team::JoinResult::cannotConnect);
    ASSERT_EQ(platform::recordingMessages().messages().size(), 1u);
    EXPECT_NE(platform::recordingMessages().lastMessage().find("certificate verify failed"),
              std::string::npos);

    // Joined with TLS asked for: the store's connection is encrypted.
    platform::recordingMessages().queueAnswer(false);
    ASSERT_EQ(
        team::joinTeamCommand(userData, marketing, callbacks, stores, platform::currentDirectory(),
                              tcp("sslmode=require application_name=tls-member"),
                              platform::recordingMessages(), platform::fields()),
        team::JoinResult::joined);
    ASSERT_TRUE(team::activeTeamStore(stores)->online());
    team::PgConnection admin;
    ASSERT_TRUE(admin.connect(server->socketConninfo("zorvik_admin")));
    const team::PgResult seen = admin.exec(
        "SELECT count(*) FILTER (WHERE s.ssl), count(*) FILTER (WHERE NOT s.ssl) FROM pg_stat_ssl "
        "s JOIN pg_stat_activity a USING (pid) WHERE a.application_name = 'tls-member'");
    ASSERT_TRUE(seen.ok()) << seen.errorMessage();
    EXPECT_EQ(seen.number(0, 0), 1);  // the store's connection
    EXPECT_EQ(seen.number(0, 1), 0);
}

}  // namespace
}  // namespace zorvik::testing
