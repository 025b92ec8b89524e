/*
 * session_authorization_test.cpp
 *    The hooks of session_authorization, through which a session's start installs its user:
 *    the role is looked up by name, the authenticated user may only become itself unless it
 *    is a superuser, stored values are only warned about, and the assignment makes the role
 *    the session user with its superuser flag.
 */
#include <gtest/gtest.h>

#include "../cache/catalog_test_support.h"
#include "norvex.h"

#include <string>

#include "error_capture.h"
#include "miscadmin.h"
#include "utils/guc.h"

namespace {

class SessionAuthorizationHooks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetUserIdAndSecContext(BOOTSTRAP_SUPERUSERID, 0);
        InitializeGUCOptions();
        add_role(BOOTSTRAP_SUPERUSERID, "boss", true);
        add_role(16384, "alice", false);
        add_role(16385, "bob", false);
    }

    void add_role(Oid oid, const char *name, bool superuser)
    {
        FormData_qz_authid role = {};
        role.oid = oid;
        namestrcpy(&role.rolname, name);
        role.rolsuper = superuser;
        role.rolcanlogin = true;
        role.rolconnlimit = -1;
        session_.catalogs().add_row(AUTHID_LAYOUT, &role, sizeof(role));
    }

    /* Sets session_authorization from the given source; the error it raised, if any. */
    ErrorData *set(const char *value, GucSource source = QZC_S_SESSION)
    {
        return capture_error([&] {
            (void) set_config_option("session_authorization", value, QZC_SUSET, source,
                                     ACTION_SET, true, 0, false);
        });
    }

    CatalogSession session_;
};

TEST_F(SessionAuthorizationHooks, TheAuthenticatedUserBecomesItself)
{
    SetAuthenticatedUserId(16384);
    EXPECT_EQ(set("alice"), nullptr);
    EXPECT_EQ(GetSessionUserId(), 16384u);
    EXPECT_FALSE(GetSessionUserIsSuperuser());
}

TEST_F(SessionAuthorizationHooks, OnlyASuperuserBecomesAnotherRole)
{
    SetAuthenticatedUserId(16384);
    ASSERT_EQ(set("alice"), nullptr);
    ErrorData *error = set("bob");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "permission denied to set session authorization \"bob\"");
    EXPECT_STREQ(unpack_sql_state(error->sqlstate), "42501");
    EXPECT_EQ(GetSessionUserId(), 16384u);

    error = set("nobody");
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "role \"nobody\" does not exist");
    EXPECT_EQ(GetSessionUserId(), 16384u);

    /* A stored value is only tested: accepted, with a notice, and nothing installed. */
    EXPECT_EQ(set("nobody", QZC_S_TEST), nullptr);
    EXPECT_EQ(set("bob", QZC_S_TEST), nullptr);
    EXPECT_EQ(GetSessionUserId(), 16384u);
    EXPECT_FALSE(GetSessionUserIsSuperuser());
}

TEST_F(SessionAuthorizationHooks, ASuperuserBecomesAnyRoleWithItsFlag)
{
    SetAuthenticatedUserId(BOOTSTRAP_SUPERUSERID);
    EXPECT_EQ(set("bob"), nullptr);
    EXPECT_EQ(GetSessionUserId(), 16385u);
    EXPECT_FALSE(GetSessionUserIsSuperuser());
    EXPECT_EQ(set("boss"), nullptr);
    EXPECT_EQ(GetSessionUserId(), BOOTSTRAP_SUPERUSERID);
    EXPECT_TRUE(GetSessionUserIsSuperuser());
}

} // namespace
