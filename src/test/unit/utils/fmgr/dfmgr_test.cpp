/*
 * dfmgr_test.cpp
 *    The module loader against fixture libraries (src/test/modules/fmgr): finding files
 *    through "$libdir" and dynamic_library_path, the magic-block checks with their exact
 *    messages, _QZ_init and the list of loaded modules, symbol and information-record
 *    lookup, restricted loads, rendezvous variables and the library state of parallel
 *    workers.
 */
#include <gtest/gtest.h>

#include "norvex.h"

#include <algorithm>
#include <string>
#include <vector>

#include "error_capture.h"
#include "fmgr.h"
#include "miscadmin.h"
#include "test_install.h"
#include "scratch_root.h"

namespace {

const std::string fixture_directory = build_file("src/test/fmgr_fixtures");

std::string
fixture(const std::string &name)
{
    return fixture_directory + "/" + name + DLSUFFIX;
}

/* How often the _QZ_init of a fixture variant has run in this process. */
intptr_t
init_runs(int variant)
{
    return (intptr_t) *find_rendezvous_variable(
        ("fmgr fixture " + std::to_string(variant)).c_str());
}

bool
is_loaded(const std::string &path)
{
    for (LoadedModule *module = get_first_loaded_module(); module != nullptr;
         module = get_next_loaded_module(module)) {
        const char *file_name, *name, *version;
        get_loaded_module_details(module, &file_name, &name, &version);
        if (path == file_name)
            return true;
    }
    return false;
}

std::vector<std::string>
loaded_paths()
{
    std::vector<std::string> paths;
    for (LoadedModule *module = get_first_loaded_module(); module != nullptr;
         module = get_next_loaded_module(module)) {
        const char *file_name, *name, *version;
        get_loaded_module_details(module, &file_name, &name, &version);
        paths.push_back(file_name);
    }
    return paths;
}

class ModuleLoaderTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        saved_path = Dynamic_library_path;
        strlcpy(saved_libdir, pkglib_path, sizeof(saved_libdir));
        strlcpy(pkglib_path, fixture_directory.c_str(), MAXQZPATH);
        Dynamic_library_path = (char *) "$libdir";
    }
    void TearDown() override
    {
        Dynamic_library_path = saved_path;
        strlcpy(pkglib_path, saved_libdir, MAXQZPATH);
    }

    char *saved_path;
    char saved_libdir[MAXQZPATH];
};

TEST_F(ModuleLoaderTest, LoadsOnceRunsInitAndListsTheModule)
{
    std::string path = fixture("fmgr_fixture");
    intptr_t runs = init_runs(0);
    void *handle = nullptr;

    QzFunction add = (QzFunction) load_external_function(path.c_str(), "fixture_add", true,
                                                         &handle);
    ASSERT_NE(add, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(DatumGetInt32(DirectFunctionCall2(add, Int32GetDatum(40), Int32GetDatum(2))), 42);
    EXPECT_EQ(init_runs(0), runs + 1);
    EXPECT_TRUE(is_loaded(path));

    /* The same path again: the same handle, no second initialisation, one list entry. */
    void *again = nullptr;
    load_external_function(path.c_str(), "fixture_add", true, &again);
    load_file(path.c_str(), false);
    EXPECT_EQ(again, handle);
    EXPECT_EQ(init_runs(0), runs + 1);
    std::vector<std::string> paths = loaded_paths();
    EXPECT_EQ(std::count(paths.begin(), paths.end(), path), 1);
    EXPECT_EQ(lookup_external_function(handle, "fixture_add"), (void *) add);
    EXPECT_EQ(lookup_external_function(handle, "no_such_symbol"), nullptr);

    for (LoadedModule *module = get_first_loaded_module(); module != nullptr;
         module = get_next_loaded_module(module)) {
        const char *file_name, *name, *version;
        get_loaded_module_details(module, &file_name, &name, &version);
        if (path != file_name)
            continue;
        EXPECT_STREQ(name, "fmgr_fixture");
        EXPECT_STREQ(version, "1.0");
    }
}

/* A module's identity is its path string: another spelling of the path is another module. */
TEST_F(ModuleLoaderTest, AnotherPathStringIsAnotherModule)
{
    std::string path = fixture("fmgr_fixture");
    std::string other = fixture_directory + "/./fmgr_fixture" + DLSUFFIX;
    intptr_t expected_runs = init_runs(0) + !is_loaded(path) + !is_loaded(other);

    load_file(path.c_str(), false);
    load_file(other.c_str(), false);
    EXPECT_TRUE(is_loaded(path));
    EXPECT_TRUE(is_loaded(other));
    EXPECT_EQ(init_runs(0), expected_runs);
}

TEST_F(ModuleLoaderTest, NamesAreFoundThroughLibdirAndTheSuffix)
{
    std::string path = fixture("fmgr_fixture");

    /* "$libdir/name" is searched along dynamic_library_path, with the suffix appended. */
    void *handle = nullptr;
    ASSERT_NE(load_external_function("$libdir/fmgr_fixture", "fixture_add", true, &handle),
              nullptr);
    EXPECT_TRUE(is_loaded(path));

    /* A bare name and a name with the suffix find the same file. */
    void *bare = nullptr, *suffixed = nullptr;
    load_external_function("fmgr_fixture", "fixture_add", true, &bare);
    load_external_function("fmgr_fixture.so", "fixture_add", true, &suffixed);
    EXPECT_EQ(bare, handle);
    EXPECT_EQ(suffixed, handle);

    /* Without a search path the bare name is not found at all. */
    Dynamic_library_path = (char *) "";
    ErrorData *error = capture_error([] { load_file("fmgr_fixture", false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not access file \"fmgr_fixture\": No such file or directory");
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_FILE);
}

TEST_F(ModuleLoaderTest, LibdirPrefixIsKeptBeforeAnotherDirectory)
{
    /* "$libdir/plugins/x" keeps its prefix: it names a file below the library directory. */
    Dynamic_library_path = (char *) "/nonexistent";
    ErrorData *error = capture_error([] {
        load_external_function("$libdir/plugins/fmgr_fixture", "fixture_add", true, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "could not access file \"$libdir/plugins/fmgr_fixture\": No such file or directory");

    /* The prefix before a plain name is dropped, so the search path decides. */
    error = capture_error([] {
        load_external_function("$libdir/fmgr_fixture", "fixture_add", true, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not access file \"fmgr_fixture\": No such file or directory");
}

TEST_F(ModuleLoaderTest, SearchPathErrors)
{
    struct
    {
        const char *path;
        const char *message;
    } const cases[] = {
        {"$libdir::/tmp", "zero-length component in parameter \"dynamic_library_path\""},
        {"/nonexistent:", "zero-length component in parameter \"dynamic_library_path\""},
        {"relative/dir", "component in parameter \"dynamic_library_path\" is not an absolute path"},
        {"$libdirx", "invalid macro name in path: $libdirx"},
    };
    for (const auto &c : cases) {
        Dynamic_library_path = (char *) c.path;
        ErrorData *error = capture_error([] { load_file("no_such_module", false); });
        ASSERT_NE(error, nullptr) << c.path;
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_NAME);
    }

    /* Components are tried in order; a later one may hold the file. */
    std::string path = "/nonexistent:" + fixture_directory;
    Dynamic_library_path = (char *) path.c_str();
    EXPECT_NE(load_external_function("fmgr_fixture", "fixture_add", true, nullptr), nullptr);

    /* Only ":" separates directories: with ";" the whole text is one directory. */
    path = "/nonexistent;" + fixture_directory;
    Dynamic_library_path = (char *) path.c_str();
    ErrorData *error = capture_error([] { load_file("fmgr_fixture", false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message,
                 "could not access file \"fmgr_fixture\": No such file or directory");
}

TEST_F(ModuleLoaderTest, PathMacroSubstitution)
{
    EXPECT_STREQ(substitute_path_macro("/plain/path", "$libdir", "/lib"), "/plain/path");
    EXPECT_STREQ(substitute_path_macro("$libdir", "$libdir", "/lib"), "/lib");
    EXPECT_STREQ(substitute_path_macro("$libdir/a/b", "$libdir", "/lib"), "/lib/a/b");
    ErrorData *error = capture_error([] {
        substitute_path_macro("$libdirx/foo", "$libdir", "/lib");
    });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "invalid macro name in path: $libdirx/foo");
    EXPECT_EQ(error->sqlstate, ERRCODE_INVALID_NAME);

    EXPECT_EQ(find_in_path("anything", "", "some_path", "$libdir", "/lib"), nullptr);
    std::string found = find_in_path("fmgr_fixture.so", "/nonexistent:$libdir", "some_path",
                                     "$libdir", fixture_directory.c_str());
    EXPECT_EQ(found, fixture("fmgr_fixture"));
}

TEST_F(ModuleLoaderTest, MissingFileAndMissingSymbol)
{
    std::string missing = fixture_directory + "/no_such_module";
    ErrorData *error = capture_error([&] { load_file(missing.c_str(), false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "could not access file \"" + missing + "\": No such file or directory");
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_FILE);

    std::string path = fixture("fmgr_fixture");
    error = capture_error([&] {
        load_external_function(path.c_str(), "no_such_function", true, nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message),
              "could not find function \"no_such_function\" in file \"" + path + "\"");
    EXPECT_EQ(error->sqlstate, ERRCODE_UNDEFINED_FUNCTION);
    EXPECT_EQ(load_external_function(path.c_str(), "no_such_function", false, nullptr), nullptr);

    /* A file that is no library. */
    std::string not_a_library = source_file("src/include/fmgr.h");
    error = capture_error([&] { load_file(not_a_library.c_str(), false); });
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(std::string(error->message).rfind("could not load library \"" + not_a_library +
                                                    "\": ",
                                                0),
              0u)
        << error->message;
    EXPECT_FALSE(is_loaded(not_a_library));
}

TEST_F(ModuleLoaderTest, MagicBlockChecks)
{
    struct
    {
        const char *library;
        const char *message; /* after "incompatible library \"<path>\": " */
        const char *detail;
        const char *hint;
    } const cases[] = {
        {"fmgr_fixture_nomagic", "missing magic block", nullptr,
         "Extension libraries are required to use the QZ_MODULE_MAGIC macro."},
        {"fmgr_fixture_v1700", "version mismatch", "Server is version 18, library is version 17.",
         nullptr},
        {"fmgr_fixture_v906", "version mismatch", "Server is version 18, library is version 9.6.",
         nullptr},
        {"fmgr_fixture_abi", "ABI mismatch",
         "Server has ABI \"NorvexDB for Tarnwick 18\", library has \"Other edition 18\".", nullptr},
        {"fmgr_fixture_namedatalen", "magic block mismatch",
         "Server has NAMEDATALEN = 64, library has 32.", nullptr},
        {"fmgr_fixture_limits", "magic block mismatch",
         "Server has FUNC_MAX_ARGS = 100, library has 50.\n"
         "Server has FLOAT8PASSBYVAL = true, library has false.",
         nullptr},
        {"fmgr_fixture_length", "magic block mismatch",
         "Magic block has unexpected length or padding difference.", nullptr},
        {"fmgr_fixture_padding", "magic block mismatch",
         "Magic block has unexpected length or padding difference.", nullptr},
    };
    for (const auto &c : cases) {
        std::string path = fixture(c.library);
        ErrorData *error = capture_error([&] { load_file(path.c_str(), false); });
        ASSERT_NE(error, nullptr) << c.library;
        EXPECT_EQ(std::string(error->message),
                  "incompatible library \"" + path + "\": " + c.message);
        if (c.detail != nullptr) {
            ASSERT_NE(error->detail, nullptr) << c.library;
            EXPECT_STREQ(error->detail, c.detail);
        } else {
            EXPECT_EQ(error->detail, nullptr) << c.library;
        }
        if (c.hint != nullptr) {
            ASSERT_NE(error->hint, nullptr) << c.library;
            EXPECT_STREQ(error->hint, c.hint);
        }
        /* A refused library never joins the list and never runs its initialisation. */
        EXPECT_FALSE(is_loaded(path)) << c.library;
    }
    for (int variant = 1; variant <= 8; variant++)
        EXPECT_EQ(init_runs(variant), 0) << variant;
}

/* A failing _QZ_init leaves the module unlisted; the next load of the path runs it again. */
TEST_F(ModuleLoaderTest, FailedInitialisationIsRetried)
{
    std::string path = fixture("fmgr_fixture_initfail");
    if (is_loaded(path))
        GTEST_SKIP() << "loaded by an earlier test of this process";

    ErrorData *error = capture_error([&] { load_file(path.c_str(), false); });
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->message, "fixture initialisation failed");
    EXPECT_FALSE(is_loaded(path));
    EXPECT_EQ(init_runs(9), 1);

    load_file(path.c_str(), false);
    EXPECT_TRUE(is_loaded(path));
    EXPECT_EQ(init_runs(9), 2);
}

TEST_F(ModuleLoaderTest, FunctionInformationRecords)
{
    void *handle = nullptr;
    load_external_function(fixture("fmgr_fixture").c_str(), "fixture_add", true, &handle);

    const FunctionInfoRecord *info = fetch_finfo_record(handle, "fixture_add");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->api_version, 1);

    struct
    {
        const char *function;
        const char *message;
        int sqlstate;
        const char *hint;
    } const cases[] = {
        {"fixture_without_info",
         "could not find function information for function \"fixture_without_info\"",
         ERRCODE_UNDEFINED_FUNCTION,
         "SQL-callable functions need an accompanying QZ_FUNCTION_INFO_V1(funcname)."},
        {"fixture_version_2",
         "unrecognized API version 2 reported by info function \"qz_finfo_fixture_version_2\"",
         ERRCODE_INVALID_PARAMETER_VALUE, nullptr},
        {"fixture_null_info", "null result from info function \"qz_finfo_fixture_null_info\"",
         ERRCODE_INTERNAL_ERROR, nullptr},
    };
    for (const auto &c : cases) {
        ErrorData *error = capture_error([&] { fetch_finfo_record(handle, c.function); });
        ASSERT_NE(error, nullptr) << c.function;
        EXPECT_STREQ(error->message, c.message);
        EXPECT_EQ(error->sqlstate, c.sqlstate) << c.function;
        if (c.hint != nullptr) {
            ASSERT_NE(error->hint, nullptr);
            EXPECT_STREQ(error->hint, c.hint);
        }
    }
}

TEST_F(ModuleLoaderTest, RestrictedLoadsStayInThePluginsDirectory)
{
    const std::string refused[] = {
        "$libdir/fmgr_fixture",
        "$libdir/plugins/sub/fmgr_fixture",
        "$libdir/plugins/../fmgr_fixture",
        fixture("fmgr_fixture"),
        "fmgr_fixture",
    };
    for (const std::string &name : refused) {
        ErrorData *error = capture_error([&] { load_file(name.c_str(), true); });
        ASSERT_NE(error, nullptr) << name;
        EXPECT_EQ(std::string(error->message),
                  "access to library \"" + name + "\" is not allowed");
        EXPECT_EQ(error->sqlstate, ERRCODE_INSUFFICIENT_PRIVILEGE);
    }

    /* A library directly in "$libdir/plugins" is allowed. */
    char directory[256];
    make_scratch_dir_into("fmgr_libdir_", directory, sizeof(directory));
    std::string plugins = std::string(directory) + "/plugins";
    std::string link = plugins + "/fmgr_fixture" + DLSUFFIX;
    ASSERT_EQ(mkdir(plugins.c_str(), 0700), 0);
    ASSERT_EQ(symlink(fixture("fmgr_fixture").c_str(), link.c_str()), 0);
    strlcpy(pkglib_path, directory, MAXQZPATH);

    load_file("$libdir/plugins/fmgr_fixture", true);
    EXPECT_TRUE(is_loaded(link));

    unlink(link.c_str());
    rmdir(plugins.c_str());
    rmdir(directory);
}

TEST_F(ModuleLoaderTest, RendezvousVariables)
{
    void **slot = find_rendezvous_variable("fmgr test rendezvous");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    int value = 7;
    *slot = &value;
    EXPECT_EQ(find_rendezvous_variable("fmgr test rendezvous"), slot);
    EXPECT_EQ(*find_rendezvous_variable("fmgr test rendezvous"), &value);
    EXPECT_NE(find_rendezvous_variable("fmgr test rendezvous 2"), slot);
}

/* The list goes to workers as the paths in load order, each terminated, and one more 0. */
TEST_F(ModuleLoaderTest, LibraryStateForParallelWorkers)
{
    load_file(fixture("fmgr_fixture").c_str(), false);

    std::string expected;
    for (const std::string &path : loaded_paths())
        expected += path + '\0';
    expected += '\0';

    Size size = EstimateLibraryStateSpace();
    ASSERT_EQ(size, expected.size());
    std::vector<char> state(size, 'x');
    SerializeLibraryState(size, state.data());
    EXPECT_EQ(std::string(state.data(), size), expected);

    /* A worker restoring the list loads nothing new: everything is loaded already. */
    size_t count = loaded_paths().size();
    RestoreLibraryState(state.data());
    EXPECT_EQ(loaded_paths().size(), count);

    /* An empty list is one zero byte and restores nothing. */
    char empty[] = "";
    RestoreLibraryState(empty);
    EXPECT_EQ(loaded_paths().size(), count);
}

} // namespace
