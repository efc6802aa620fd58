/*
 * Checks the registrar, which reads a script of nested registry keys and applies it to register or
 * unregister. Malformed scripts are run through both the parser and the update, to compare the
 * message and to see that nothing was written. One larger script then serves the other tests,
 * which apply it to an empty registry, to one with older content, and in reverse. Their results
 * are compared as whole dumps where possible, so a surplus key fails a test as surely as a missing
 * one.
 */
#include <gtest/gtest.h>

#include "platform/registrar.h"
#include "registry_dump.h"
#include "temp_registry.h"

namespace {

using xt::test::DumpRegistry;
using xt::test::RegistryDump;

const xt::RegistrarReplacements kModule{{"MODULE", "/opt/dtm/libX.so"}};

struct Malformed {
    const char* script;
    const char* error;
};

class RegistrarMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(RegistrarMalformed, IsRejectedWithItsLineAndReasonAndChangesNothing) {
    xt::test::TempRegistry registry;
    std::string error;
    EXPECT_FALSE(xt::ParseRegistrarScript(GetParam().script, kModule, &error));
    EXPECT_EQ(error, GetParam().error);
    // The update has to reject the script before its first write. Most of the scripts name key A
    // ahead of the mistake, so a registrar that wrote while reading would leave that key behind.
    EXPECT_EQ(xt::UpdateRegistryFromScript(GetParam().script, kModule, true), E_INVALIDARG);
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CLASSES_ROOT, "A"));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarMalformed,
    testing::Values(
        Malformed{"HKXX\n{\n}", "line 1: unknown root \"HKXX\""},
        Malformed{"HKCR\nA", "line 2: expected '{' after root HKCR, found \"A\""},
        Malformed{"HKCR\n{\n  A = s 'x'", "line 3: missing '}'"},
        Malformed{"HKCR\n{\n  A = q 'x'\n}", "line 3: unknown value type \"q\" (expected s or d)"},
        Malformed{"HKCR\n{\n  A = s 'x\n}", "line 3: quoted text runs past the end of its line"},
        Malformed{"HKCR\n{\n  A = s 'x", "line 3: unterminated quoted text"},
        Malformed{"HKCR\n{\n  A = s '%OTHER%'\n}", "line 3: unknown replacement %OTHER%"},
        Malformed{"HKCR\n{\n  A = s '50%'\n}", "line 3: unpaired '%' in \"50%\""},
        Malformed{"HKCR\n{\n  val V = s 'x'\n}", "line 3: 'val' outside a key's braces"},
        Malformed{"HKCR\n{\n  A\n  {\n    val V = d 'ten'\n  }\n}", "line 5: \"ten\" is not a 32-bit number"},
        Malformed{"HKCR\n{\n  A = d '4294967296'\n}", "line 3: \"4294967296\" is not a 32-bit number"},
        Malformed{"HKCR\n{\n  ForceRemove NoRemove A\n}", "line 3: two flags on one key"},
        Malformed{"HKCR\n{\n  'A\\B'\n}", "line 3: key name \"A\\B\" holds a backslash"},
        Malformed{"HKCR\n{\n  ''\n}", "line 3: empty key name"},
        Malformed{"HKCR\n{\n  A = s\n}", "line 4: expected a value after type s, found '}'"},
        Malformed{"HKCR\n{\n  ForceRemove = s 'x'\n}", "line 3: expected a key name, found '='"},
        Malformed{"HKCR\n{\n  A\n  {\n    val V s 'x'\n  }\n}",
                  "line 5: expected '=' after value name V, found \"s\""},
        Malformed{"HKCR\n{\n  Na'me\n}", "line 3: a quote inside the word \"Na\""}));

TEST(Registrar, NestingDeeperThanTheLimitIsRejected) {
    std::string script = "HKCR\n{\n";
    // Forty keys are opened and forty closed, so the braces balance and depth is the only thing
    // wrong.
    for (int i = 0; i < 40; ++i) script += "K\n{\n";
    for (int i = 0; i < 40; ++i) script += "}\n";
    script += "}\n";
    std::string error;
    EXPECT_FALSE(xt::ParseRegistrarScript(script, kModule, &error));
    // Only the reason is looked for, which leaves the rest of the message open to change.
    EXPECT_NE(error.find("keys nested too deep"), std::string::npos) << error;
}

// Covers the grammar in one script: a doubled quote stands for one quote, %% for one percent sign,
// and d takes decimal or 0x numbers. It has keys with each of the flags and without any, because
// the flags decide what registering clears and what unregistering leaves.
constexpr const char* kScript = R"(HKCR
{
	ForceRemove My.Class.1 = s 'My ''quoted'' class'
	{
		CLSID = s '{00000000-0000-0000-0000-000000000001}'
	}
	My.Class = s 'Plain'
	{
		CurVer = s 'My.Class.1'
	}
	NoRemove CLSID
	{
		ForceRemove {00000000-0000-0000-0000-000000000001} = s 'My class'
		{
			InprocServer32 = s '%MODULE%'
			{
				val ThreadingModel = s 'Apartment'
			}
			'Counter' = d '0x10'
			Dir%DIR% = s '%%'
		}
	}
	Delete Stale.Key
}
HKLM
{
	NoRemove Software
	{
		NoRemove Vendor
		{
			val Level = d '7'
		}
	}
}
)";

TEST(Registrar, RegisteringWritesEveryKeyAndValueWithReplacements) {
    xt::test::TempRegistry registry;
    // The script writes %DIR% while the name here is "dir", so replacement names match regardless
    // of case.
    const xt::RegistrarReplacements replacements{{"MODULE", "/opt/it's here/libX.so"}, {"dir", "Name"}};
    ASSERT_EQ(xt::UpdateRegistryFromScript(kScript, replacements, true), S_OK);
    // Values appear as type and content, with the key's default value under an empty name.
    // Dir%DIR% became DirName, so replacing works in key names too, and 0x10 is stored as 16.
    // Stale.Key never existed here, and deleting it did no harm.
    const RegistryDump expected{
        {"", {}},
        {"CLSID", {}},
        {"CLSID\\{00000000-0000-0000-0000-000000000001}", {{"", "sz:My class"}}},
        {"CLSID\\{00000000-0000-0000-0000-000000000001}\\Counter", {{"", "dword:16"}}},
        {"CLSID\\{00000000-0000-0000-0000-000000000001}\\DirName", {{"", "sz:%"}}},
        // A quote in the path stays text: replacing follows reading.
        {"CLSID\\{00000000-0000-0000-0000-000000000001}\\InprocServer32",
         {{"", "sz:/opt/it's here/libX.so"}, {"ThreadingModel", "sz:Apartment"}}},
        {"My.Class", {{"", "sz:Plain"}}},
        {"My.Class\\CurVer", {{"", "sz:My.Class.1"}}},
        {"My.Class.1", {{"", "sz:My 'quoted' class"}}},
        {"My.Class.1\\CLSID", {{"", "sz:{00000000-0000-0000-0000-000000000001}"}}},
    };
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT), expected);
    EXPECT_EQ(DumpRegistry(HKEY_LOCAL_MACHINE, "Software\\Vendor"),
              (RegistryDump{{"", {{"Level", "dword:7"}}}}));
}

TEST(Registrar, ForceRemoveClearsOldContentDeleteRemovesAndPlainKeysKeepTheirs) {
    xt::test::TempRegistry registry;
    HKEY key = nullptr;
    // One old subkey is placed under a ForceRemove key, one under a plain key and one under a key
    // the script deletes. Only the one under the plain key may survive.
    for (const char* stale : {"My.Class.1\\Old", "My.Class\\Kept", "Stale.Key\\Below"}) {
        ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, stale, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    ASSERT_EQ(xt::UpdateRegistryFromScript(kScript, {{"MODULE", "/x"}, {"DIR", "Name"}}, true), S_OK);
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CLASSES_ROOT, "My.Class.1\\Old"));
    EXPECT_TRUE(xt::test::KeyExists(HKEY_CLASSES_ROOT, "My.Class\\Kept"));
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CLASSES_ROOT, "Stale.Key"));
}

TEST(Registrar, UnregisteringRemovesAllButNoRemoveKeysWhichLoseTheirNamedValues) {
    xt::test::TempRegistry registry;
    const xt::RegistrarReplacements replacements{{"MODULE", "/x"}, {"DIR", "Name"}};
    ASSERT_EQ(xt::UpdateRegistryFromScript(kScript, replacements, true), S_OK);
    HKEY other = nullptr;  // a class of someone else under the shared CLSID key stays
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-0000000000FF}", &other),
              ERROR_SUCCESS);
    RegCloseKey(other);
    // The same script and replacements are used with the last argument false, which turns
    // registering into unregistering.
    ASSERT_EQ(xt::UpdateRegistryFromScript(kScript, replacements, false), S_OK);
    // My.Class has no flag and goes with its subkeys. CLSID is marked NoRemove, so it stays and
    // with it the class the script does not mention.
    EXPECT_EQ(DumpRegistry(HKEY_CLASSES_ROOT),
              (RegistryDump{{"", {}}, {"CLSID", {}}, {"CLSID\\{00000000-0000-0000-0000-0000000000FF}", {}}}));
    // Vendor survives as a NoRemove key, but the value Level that the script gave it is gone.
    EXPECT_EQ(DumpRegistry(HKEY_LOCAL_MACHINE, "Software\\Vendor"), (RegistryDump{{"", {}}}));
    // Unregistering what is not there is no failure.
    EXPECT_EQ(xt::UpdateRegistryFromScript(kScript, replacements, false), S_OK);
}

}  // namespace
