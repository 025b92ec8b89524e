/*
 * hba_test.cpp
 *    The access and map files: reading lines (quotes, comments, continuations, '@' files,
 *    included files and their depth), parsing and refusing rules and options, loading (an
 *    empty access file is refused, an empty map file is not, a failed load keeps the
 *    previous rules), matching connections against rules, and user-name maps with regular
 *    expressions and back-references.
 *
 * Files are written into a temporary directory; LOG lines are collected through the log
 * hook with their context.
 */
#include <gtest/gtest.h>

#include "../utils/cache/catalog_test_support.h"
#include "norvex.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "error_capture.h"
#include "libzk/hba.h"
#include "libzk/ifaddr.h"
#include "libzk/zk_be.h"
#include "utils/elog.h"
#include "utils/guc_vars.h"
#include "utils/memutils.h"
#include "scratch_root.h"

namespace {

std::vector<std::string> log_lines;

void
keep_log_line(ErrorData *edata)
{
    std::string line = edata->message != nullptr ? edata->message : "";
    if (edata->hint != nullptr)
        line += std::string(" | H ") + edata->hint;
    if (edata->context != nullptr)
        line += std::string(" | C ") + edata->context;
    log_lines.push_back(line);
    edata->to_server_log = false;
}

class HbaTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        /*
         * Role lookups read empty catalogs. First, since making the segment may set the
         * settings to their defaults, the file names among them.
         */
        catalog_session = std::make_unique<CatalogSession>();
        char pattern[256];
        make_scratch_dir_into("hba_test_", pattern, sizeof(pattern));
        directory = pattern;
        saved_hook = emit_log_hook;
        emit_log_hook = keep_log_line;
        log_lines.clear();
        saved_hba = HbaFileName;
        saved_ident = IdentFileName;
        hba_path = directory + "/qz_hba.conf";
        ident_path = directory + "/qz_ident.conf";
        HbaFileName = (char *) hba_path.c_str();
        IdentFileName = (char *) ident_path.c_str();
        if (OverholdContext == nullptr)
            OverholdContext =
                AllocSetContextCreate(TopMemoryContext, "Overhold", MEMCTX_SIZES_DEFAULT);
    }

    void TearDown() override
    {
        emit_log_hook = saved_hook;
        HbaFileName = saved_hba;
        IdentFileName = saved_ident;
        std::string command = "rm -rf '" + directory + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    void write(const std::string &name, const std::string &text)
    {
        std::ofstream(directory + "/" + name) << text;
    }

    bool load(const std::string &hba_text)
    {
        write("qz_hba.conf", hba_text);
        return load_hba();
    }

    std::string all_log() const
    {
        std::string text;
        for (const std::string &line : log_lines)
            text += line + "\n";
        return text;
    }

    bool logged(const std::string &text) const
    {
        return all_log().find(text) != std::string::npos;
    }

    std::unique_ptr<CatalogSession> catalog_session;
    std::string directory;
    std::string hba_path;
    std::string ident_path;
    emit_log_hook_type saved_hook = nullptr;
    char *saved_hba = nullptr;
    char *saved_ident = nullptr;
};

/* A connection record for matching: "local" or an IPv4/IPv6 client address. */
struct Connection
{
    Port port;
    std::string user;
    std::string database;

    Connection(const char *address, const char *user_name, const char *database_name,
               bool tls = false)
        : user(user_name), database(database_name)
    {
        memset(&port, 0, sizeof(port));
        port.user_name = user.data();
        port.database_name = database.data();
        port.tls_in_use = tls;
        auto &storage = port.remote_address.address;
        if (strcmp(address, "local") == 0) {
            storage.ss_family = AF_UNIX;
            port.remote_address.length = sizeof(struct sockaddr_un);
        } else if (strchr(address, ':') != nullptr) {
            auto *in6 = (struct sockaddr_in6 *) &storage;
            in6->sin6_family = AF_INET6;
            EXPECT_EQ(inet_pton(AF_INET6, address, &in6->sin6_addr), 1);
            port.remote_address.length = sizeof(*in6);
        } else {
            auto *in4 = (struct sockaddr_in *) &storage;
            in4->sin_family = AF_INET;
            EXPECT_EQ(inet_pton(AF_INET, address, &in4->sin_addr), 1);
            port.remote_address.length = sizeof(*in4);
        }
    }

    /* The matched rule's line number, 0 for the implicit reject. */
    int match()
    {
        hba_getauthmethod(&port);
        if (port.access_rule->method == uaImplicitReject)
            return 0;
        return port.access_rule->line_number;
    }
};

struct MatchCase
{
    const char *what;
    const char *client;
    const char *user;
    const char *database;
    int line; /* 0: no rule */
};

TEST_F(HbaTest, RulesMatchConnectionsInFileOrder)
{
    ASSERT_TRUE(load("# comment line\n"
                     "host \"all\" all all trust\n"                           /* 2 */
                     "host all \"+admins\" all md5\n"                         /* 3 */
                     "host all +admins all reject\n"                          /* 4 */
                     "host all all 192.168.1.0/24 scram-sha-256\n"            /* 5 */
                     "host all all 10.1.0.0 255.255.0.0 password\n"           /* 6 */
                     "hostnossl sameuser all ::1/128 trust\n"                 /* 7 */
                     "host /^test all 127.0.0.0/8 trust\n"                    /* 8 */
                     "local db1,\"db2\" u1, u2 ident\n"                        /* 9 */
                     "host replication all all trust\n"                       /* 10 */
                     "hostssl all all all trust\n"                            /* 11 */
                     "host all all samehost md5\n"));                         /* 12 */
    EXPECT_TRUE(logged("hostssl record cannot match because SSL is disabled | H Set \"ssl = "
                       "on\" in norvexdb.conf. | C line 11 of configuration file"))
        << all_log();

    const MatchCase cases[] = {
        {"quoted all is a database named all", "203.0.113.8", "u", "all", 2},
        {"quoted all is not every database", "203.0.113.8", "u", "d", 0},
        {"a quoted '+' is a literal role name", "203.0.113.8", "+admins", "d", 3},
        {"an unquoted '+' is membership, and no such role exists", "203.0.113.8", "admins", "d", 0},
        {"inside 192.168.1.0/24", "192.168.1.77", "u", "d", 5},
        {"outside 192.168.1.0/24", "192.168.2.1", "u", "d", 0},
        {"inside the mask form", "10.1.200.3", "u", "d", 6},
        {"outside the mask form", "10.2.0.1", "u", "d", 0},
        {"IPv6 with sameuser", "::1", "bob", "bob", 7},
        {"IPv6 database not the user's", "2001:db8::1", "bob", "other", 0},
        {"a database expression", "127.0.0.5", "u", "testdb", 8},
        {"a database expression that does not match, then samehost", "127.0.0.1", "u", "prod",
         12},
        {"samehost is an interface's own address, not its network", "127.0.0.5", "u", "prod", 0},
        {"local rule, listed database and user", "local", "u2", "db2", 9},
        {"local rule, unlisted user", "local", "u3", "db1", 0},
        {"replication never matches a database", "203.0.113.4", "u", "replication", 0},
    };
    for (const MatchCase &c : cases) {
        Connection connection(c.client, c.user, c.database);
        EXPECT_EQ(connection.match(), c.line) << c.what;
    }

    /* "ident" on a local line is loaded as "peer". */
    Connection local("local", "u1", "db1");
    ASSERT_EQ(local.match(), 9);
    EXPECT_EQ(local.port.access_rule->method, uaPeer);
    EXPECT_STREQ(hba_authname(local.port.access_rule->method), "peer");
    EXPECT_STREQ(hba_authname(uaImplicitReject), "implicit reject");

    /* Under TLS, hostnossl rules are skipped; hostssl rules match. */
    Connection secure("::1", "bob", "bob", true);
    EXPECT_EQ(secure.match(), 11);
}

TEST_F(HbaTest, HostNameRulesLookUpOncePerConnection)
{
    ASSERT_TRUE(load("host all all .invalid trust\n"
                     "host all all LOCALHOST md5\n"
                     "host all all localhost password\n"));

    /* The client's own name, looked up from its address. */
    Connection named("127.0.0.1", "u", "d");
    EXPECT_EQ(named.match(), 2);
    EXPECT_STREQ(named.port.remote_host_name, "localhost");
    EXPECT_EQ(named.port.remote_host_name_state, 1);

    /*
     * A name whose addresses do not include the client's is refused, and the verdict stands
     * for the later rule of the same name.
     */
    Connection impostor("127.0.0.2", "u", "d");
    impostor.port.remote_host_name = (char *) "localhost";
    EXPECT_EQ(impostor.match(), 0);
    EXPECT_EQ(impostor.port.remote_host_name_state, -1);
}

struct LoadCase
{
    const char *what;
    const char *text;
    bool loads;
    const char *log; /* expected in the log, or null */
};

TEST_F(HbaTest, LinesAreParsedOrRefused)
{
    const LoadCase cases[] = {
        {"a CIDR mask of 33 bits", "host all all 192.168.1.0/33 trust\n", false,
         "invalid CIDR mask in address \"192.168.1.0/33\" | C line 1 of configuration file"},
        {"a CIDR mask that is not a number", "host all all 192.168.1.0/2x trust\n", false,
         "invalid CIDR mask in address \"192.168.1.0/2x\""},
        {"an IPv6 prefix of 129 bits", "host all all ::1/129 trust\n", false,
         "invalid CIDR mask in address \"::1/129\""},
        {"a host name with a mask", "host all all example.org/24 trust\n", false,
         "specifying both host name and CIDR mask is invalid: \"example.org/24\""},
        {"an address without a mask", "host all all 10.0.0.1\n", false,
         "end-of-line before netmask specification | H Specify an address range in CIDR "
         "notation, or provide a separate netmask."},
        {"an IPv4 address with an IPv6 mask", "host all all 10.0.0.1 ffff:: trust\n", false,
         "IP address and mask do not match"},
        {"peer on a host line", "host all all all peer\n", false,
         "peer authentication is only supported on local sockets"},
        {"cert outside hostssl", "host all all all cert\n", false,
         "cert authentication is only supported on hostssl connections"},
        {"an unknown method", "local all all magic\n", false,
         "invalid authentication method \"magic\""},
        {"a method this build lacks", "local all all pam\n", false,
         "invalid authentication method \"pam\": not supported by this build"},
        {"two connection types", "local,host all all trust\n", false,
         "multiple values specified for connection type | H Specify exactly one connection "
         "type per line."},
        {"an unknown connection type", "remote all all trust\n", false,
         "invalid connection type \"remote\""},
        {"no role field", "local all\n", false, "end-of-line before role specification"},
        {"no method", "local all all\n", false, "end-of-line before authentication method"},
        {"an option without a value", "local all all trust map\n", false,
         "authentication option not in name=value format: map"},
        {"an option of another method", "local all all trust map=m\n", false,
         "authentication option \"map\" is only valid for authentication methods ident, peer, "
         "gssapi, sspi, cert, and oauth"},
        {"an unknown option", "local all all peer colour=blue\n", false,
         "unrecognized authentication option name: \"colour\""},
        {"clientcert outside hostssl", "host all all all md5 clientcert=verify-full\n", false,
         "clientcert can only be configured for \"hostssl\" rows"},
        {"ldaptls=true is true", "host all all all ldap ldapserver=s ldapbasedn=b ldaptls=true\n",
         true, nullptr},
        {"ldaptls with another word", "host all all all ldap ldapserver=s ldapbasedn=b "
                                      "ldaptls=maybe\n",
         false, "invalid value for ldaptls: \"maybe\""},
        {"ldapport 0", "host all all all ldap ldapserver=s ldapbasedn=b ldapport=0\n", false,
         "invalid LDAP port number: \"0\""},
        {"an unusual ldapscheme is reported and loads",
         "host all all all ldap ldapserver=s ldapbasedn=b ldapscheme=ldapx\n", true,
         "invalid ldapscheme value: \"ldapx\""},
        {"ldap without a server", "host all all all ldap ldapbasedn=b\n", false,
         "authentication method \"ldap\" requires argument \"ldapserver\" to be set"},
        {"ldap mixing bind modes", "host all all all ldap ldapserver=s ldapprefix=p "
                                   "ldapbasedn=b\n",
         false, "cannot mix options for simple bind and search+bind modes"},
        {"radius secrets against servers",
         "host all all all radius radiusservers=\"127.0.0.1,127.0.0.2\" "
         "radiussecrets=\"a,b,c\"\n",
         false,
         "the number of RADIUS secrets (3) must be 1 or the same as the number of RADIUS "
         "servers (2)"},
        {"radius port 0", "host all all all radius radiusservers=127.0.0.1 radiussecrets=a "
                          "radiusports=0\n",
         false, "invalid RADIUS port number: \"0\""},
        {"hostgssenc loads with a warning", "hostgssenc all all all trust\n", true,
         "hostgssenc record cannot match because GSSAPI is not supported by this build"},
        {"an empty file", "# only a comment\n\n", false, "contains no entries"},
        {"an unterminated expression", "local /( all trust\n", false,
         "invalid regular expression \"(\""},
        {"oauth without validator libraries",
         "host all all all oauth scope=s issuer=https://i\n", false,
         "oauth_validator_libraries must be set for authentication method oauth"},
    };
    for (const LoadCase &c : cases) {
        log_lines.clear();
        EXPECT_EQ(load(c.text), c.loads) << c.what << "\n" << all_log();
        if (c.log != nullptr)
            EXPECT_TRUE(logged(c.log)) << c.what << "\n" << all_log();
    }

    ASSERT_TRUE(load("host all all all ldap ldapserver=s ldapbasedn=b ldaptls=on "
                     "ldapport=636\n"));
    auto *rule = (HbaLine *) linitial(parsed_hba_lines);
    EXPECT_TRUE(rule->ldaptls);
    EXPECT_EQ(rule->ldapport, 636);
    EXPECT_EQ(rule->ldapscope, 2);
}

TEST_F(HbaTest, FailedLoadKeepsThePreviousRules)
{
    ASSERT_TRUE(load("local all all trust\n"));
    List *before = parsed_hba_lines;

    /* Every bad line is reported, not only the first. */
    EXPECT_FALSE(load("local all all trust\nlocal all all nope\nhost all all 1.2.3.4/40 md5\n"));
    EXPECT_TRUE(logged("invalid authentication method \"nope\"")) << all_log();
    EXPECT_TRUE(logged("invalid CIDR mask in address \"1.2.3.4/40\"")) << all_log();
    EXPECT_EQ(parsed_hba_lines, before);

    Connection local("local", "u", "d");
    EXPECT_EQ(local.match(), 1);
    EXPECT_EQ(local.port.access_rule->method, uaTrust);

    /* A missing file is a load failure too. */
    unlink(hba_path.c_str());
    log_lines.clear();
    EXPECT_FALSE(load_hba());
    EXPECT_TRUE(logged("could not open file \"" + hba_path + "\": No such file or directory"))
        << all_log();
    EXPECT_EQ(parsed_hba_lines, before);
}

TEST_F(HbaTest, TokensQuotesContinuationsAndFileReferences)
{
    write("roles.txt", "alice, bob\n# comment\n\"carol dan\"\n");
    ASSERT_TRUE(load("local \"a\"\"b\",\"\" @roles.txt trust # trailing comment\n"
                     "local all \\\n"
                     "   eve trust\n"
                     "local all frank trust\n"));
    ASSERT_EQ(list_length(parsed_hba_lines), 3);

    auto *first = (HbaLine *) list_nth(parsed_hba_lines, 0);
    ASSERT_EQ(list_length(first->databases), 2);
    auto *database = (AuthFileToken *) linitial(first->databases);
    EXPECT_STREQ(database->text, "a\"b");
    EXPECT_TRUE(database->quoted);
    EXPECT_STREQ(((AuthFileToken *) list_nth(first->databases, 1))->text, "");

    std::vector<std::string> roles;
    ListCell *cell;
    foreach (cell, first->roles)
        roles.push_back(((AuthFileToken *) lfirst(cell))->text);
    EXPECT_EQ(roles, (std::vector<std::string>{"alice", "bob", "carol dan"}));

    /* A continued line keeps its first line's number; the next counts both. */
    auto *continued = (HbaLine *) list_nth(parsed_hba_lines, 1);
    EXPECT_EQ(continued->line_number, 2);
    EXPECT_STREQ(((AuthFileToken *) linitial(continued->roles))->text, "eve");
    EXPECT_EQ(((HbaLine *) list_nth(parsed_hba_lines, 2))->line_number, 4);

    Connection connection("local", "carol dan", "a\"b");
    EXPECT_EQ(connection.match(), 1);
}

TEST_F(HbaTest, IncludedFiles)
{
    ASSERT_EQ(mkdir((directory + "/conf.d").c_str(), 0700), 0);
    write("conf.d/20-second.conf", "local all second trust\n");
    write("conf.d/10-first.conf", "local all first trust\n");
    write("conf.d/ignored.txt", "local all ignored trust\n");
    write("extra.conf", "\n\nlocal all extra trust\n");

    ASSERT_TRUE(load("include extra.conf\n"
                     "include_if_exists missing.conf\n"
                     "include_dir conf.d\n"
                     "local all last trust\n"))
        << all_log();
    EXPECT_TRUE(logged("skipping missing authentication file \"" + directory + "/missing.conf\""))
        << all_log();
    std::vector<std::string> order;
    ListCell *cell;
    foreach (cell, parsed_hba_lines) {
        auto *rule = (HbaLine *) lfirst(cell);
        order.push_back(std::string(((AuthFileToken *) linitial(rule->roles))->text) + "@" +
                        strrchr(rule->file_name, '/') + ":" + std::to_string(rule->line_number));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"extra@/extra.conf:3",
                                                "first@/10-first.conf:1",
                                                "second@/20-second.conf:1",
                                                "last@/qz_hba.conf:4"}));

    log_lines.clear();
    EXPECT_FALSE(load("include missing.conf\n"));
    EXPECT_TRUE(logged("could not open file \"" + directory + "/missing.conf\"")) << all_log();

    /* Eleven levels of nesting are one too many. */
    for (int level = 1; level <= 11; level++)
        write("level" + std::to_string(level) + ".conf",
              "include level" + std::to_string(level + 1) + ".conf\n");
    write("level12.conf", "local all all trust\n");
    log_lines.clear();
    EXPECT_FALSE(load("include level1.conf\n"));
    EXPECT_TRUE(logged("could not open file \"" + directory +
                       "/level11.conf\": maximum nesting depth exceeded"))
        << all_log();

    /* Ten are fine. */
    write("level10.conf", "local all all trust\n");
    EXPECT_TRUE(load("include level1.conf\n")) << all_log();
}

TEST_F(HbaTest, UserNameMaps)
{
    /* An empty map file loads and maps nobody. */
    write("qz_ident.conf", "");
    ASSERT_TRUE(load_ident());
    EXPECT_EQ(parsed_ident_lines, NIL);
    EXPECT_EQ(check_usermap("m", "alice", "alice", false), STATUS_ERROR);
    EXPECT_TRUE(logged("no match in usermap \"m\" for user \"alice\" authenticated as \"alice\""));

    write("qz_ident.conf", "corp /^(.*)@example\\.com$ \\1\n"
                           "corp root admin\n"
                           "lit /^(.*)$ \\2\n"
                           "nogroup /^x.*$ \\1\n"
                           "any /^svc- all\n"
                           "case Admin admin\n");
    ASSERT_TRUE(load_ident()) << all_log();

    struct MapCase
    {
        const char *what;
        const char *map;
        const char *database_user;
        const char *system_user;
        bool case_insensitive;
        int status;
    } cases[] = {
        {"the captured name", "corp", "alice", "alice@example.com", false, STATUS_OK},
        {"another user's capture", "corp", "bob", "alice@example.com", false, STATUS_ERROR},
        {"another domain", "corp", "alice", "alice@example.org", false, STATUS_ERROR},
        {"a plain line", "corp", "admin", "root", false, STATUS_OK},
        {"\\2 is compared literally", "lit", "\\2", "anyone", false, STATUS_OK},
        {"\\2 is no back-reference", "lit", "anyone", "anyone", false, STATUS_ERROR},
        {"all maps to every role", "any", "whoever", "svc-backup", false, STATUS_OK},
        {"letter case counts", "case", "admin", "admin", false, STATUS_ERROR},
        {"unless asked not to", "case", "ADMIN", "admin", true, STATUS_OK},
        {"no map: the names must be equal", "", "alice", "alice", false, STATUS_OK},
        {"no map: different names", "", "alice", "bob", false, STATUS_ERROR},
        {"an unknown map", "none", "alice", "alice", false, STATUS_ERROR},
    };
    for (const MapCase &c : cases)
        EXPECT_EQ(check_usermap(c.map, c.database_user, c.system_user, c.case_insensitive),
                  c.status)
            << c.what << "\n" << all_log();

    log_lines.clear();
    EXPECT_EQ(check_usermap("nogroup", "x1", "x1", false), STATUS_ERROR);
    EXPECT_TRUE(logged("regular expression \"^x.*$\" has no subexpressions as requested by "
                       "backreference in \"\\1\""))
        << all_log();
    EXPECT_FALSE(logged("no match in usermap")) << all_log();

    /* Bad lines fail the load and keep the previous map. */
    List *before = parsed_ident_lines;
    write("qz_ident.conf", "m1 a\nm2 a,b c\n");
    log_lines.clear();
    EXPECT_FALSE(load_ident());
    EXPECT_TRUE(logged("missing entry at end of line")) << all_log();
    EXPECT_TRUE(logged("multiple values in ident field")) << all_log();
    EXPECT_EQ(parsed_ident_lines, before);
}

TEST(NetworkMasks, CidrMasksAndRanges)
{
    struct sockaddr_storage mask;
    struct
    {
        const char *bits;
        int family;
        int result;
        const char *mask_text;
    } cases[] = {
        {"24", AF_INET, 0, "255.255.255.0"},  {"0", AF_INET, 0, "0.0.0.0"},
        {nullptr, AF_INET, 0, "255.255.255.255"}, {"33", AF_INET, -1, nullptr},
        {"-1", AF_INET, -1, nullptr},          {"", AF_INET, -1, nullptr},
        {"12", AF_INET6, 0, "fff0::"},         {nullptr, AF_INET6, 0, "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
        {"129", AF_INET6, -1, nullptr},        {"8", AF_UNIX, -1, nullptr},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(qz_sockaddr_cidr_mask(&mask, c.bits, c.family), c.result)
            << (c.bits ? c.bits : "null");
        if (c.mask_text == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN];
        const void *raw = c.family == AF_INET
                              ? (const void *) &((struct sockaddr_in *) &mask)->sin_addr
                              : (const void *) &((struct sockaddr_in6 *) &mask)->sin6_addr;
        ASSERT_NE(inet_ntop(c.family, raw, text, sizeof(text)), nullptr);
        EXPECT_STREQ(text, c.mask_text);
    }

    /* Every interface address lies in its own network, loopback among them. */
    struct Walk
    {
        int addresses = 0;
        int in_own_network = 0;
        bool loopback = false;
    } walk;
    ASSERT_EQ(qz_foreach_ifaddr(
                  [](struct sockaddr *address, struct sockaddr *netmask, void *arg) {
                      auto *state = (Walk *) arg;
                      state->addresses++;
                      auto *storage = (struct sockaddr_storage *) address;
                      if (qz_range_sockaddr(storage, storage, (struct sockaddr_storage *) netmask))
                          state->in_own_network++;
                      if (address->sa_family == AF_INET &&
                          ((struct sockaddr_in *) address)->sin_addr.s_addr ==
                              htonl(INADDR_LOOPBACK))
                          state->loopback = true;
                  },
                  &walk),
              0);
    EXPECT_GT(walk.addresses, 0);
    EXPECT_EQ(walk.in_own_network, walk.addresses);
    EXPECT_TRUE(walk.loopback);

    /* A callback that raises ends the walk with its error; the next walk is whole. */
    ErrorData *error = capture_error([] {
        qz_foreach_ifaddr([](struct sockaddr *, struct sockaddr *, void *) {
            elog(ERROR, "stop the walk");
        }, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "stop the walk");
    Walk again;
    ASSERT_EQ(qz_foreach_ifaddr(
                  [](struct sockaddr *, struct sockaddr *, void *arg) {
                      ((Walk *) arg)->addresses++;
                  },
                  &again),
              0);
    EXPECT_EQ(again.addresses, walk.addresses);
}

} // namespace
