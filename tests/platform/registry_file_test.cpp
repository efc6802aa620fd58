// The registry file: its text, what survives a process, processes writing at once, and files
// the registry refuses.
#include "registry_support.h"
#include "unwritable_folder.h"

namespace xt::test {
namespace {

using RegistryFile = TempRegistry;

constexpr const char* kJobVariable = "XT_TEST_REGISTRY_JOB";
constexpr auto kChildBound = std::chrono::seconds(60);

std::string Job() {
    const char* job = std::getenv(kJobVariable);
    return job ? job : "";
}

// Work done in a second process, started by the tests below through SpawnSelf.
TEST(RegistryChildProcess, RunsItsJob) {
    const std::string job = Job();
    if (job.empty()) GTEST_SKIP() << "runs only in a process the registry file tests start";
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Shared", key.out()));
    if (job == "restart") {
        ASSERT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "Text", "written by another process"));
        ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(key.get(), "Number", 0x12345678));
        return;
    }
    // "many <prefix>": 200 values of its own, one write each.
    const std::string prefix = job.substr(job.find(' ') + 1);
    for (int i = 0; i < 200; ++i) {
        const std::string name = prefix + std::to_string(i);
        ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(key.get(), name.c_str(), static_cast<DWORD>(i)));
    }
}

pid_t SpawnJob(const std::string& file, const std::string& job) {
    return SpawnSelf("RegistryChildProcess.RunsItsJob", {std::string(kRegistryFileVariable) + "=" + file,
                                                         std::string(kJobVariable) + "=" + job});
}

TEST_F(RegistryFile, WhatOneProcessWritesAnotherReads) {
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Shared", key.out()));
    ASSERT_EQ(Code(ERROR_FILE_NOT_FOUND), QueryValue(key.get(), "Text").status);  // read and cached
    const pid_t child = SpawnJob(file_, "restart");
    ASSERT_GT(child, 0);
    ASSERT_EQ(0, WaitForChild(child, kChildBound));
    EXPECT_EQ(QueryValue(key.get(), "text").bytes, std::string("written by another process", 27));
    EXPECT_EQ(QueryValue(key.get(), "NUMBER").bytes, std::string("\x78\x56\x34\x12", 4));
}

TEST_F(RegistryFile, TwoProcessesWritingAtOnceLoseNothing) {
    const pid_t first = SpawnJob(file_, "many a");
    const pid_t second = SpawnJob(file_, "many b");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(0, WaitForChild(first, kChildBound));
    EXPECT_EQ(0, WaitForChild(second, kChildBound));
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_READ, key.out()));
    EXPECT_EQ(ListNames(key.get(), true).size(), 400u);
    for (const char* name : {"a0", "a199", "b0", "b199"})
        EXPECT_EQ(Code(ERROR_SUCCESS), QueryValue(key.get(), name).status);
}

TEST_F(RegistryFile, TextHasOneLinePerKeyAndValue) {
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Maker\\Caf\xE9", key.out()));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(key.get(), "LoggingFlags", 0x2000001));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "LoggingPath", "C:\\Logs\\"));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "Home", "%HOME%\\x", REG_EXPAND_SZ));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "", "say \"hi\"\n"));
    const BYTE blob[] = {0x00, 0xFF, 0x10};
    ASSERT_EQ(Code(ERROR_SUCCESS), RegSetValueExA(key.get(), "Blob", 0, REG_BINARY, blob, sizeof blob));
    ASSERT_EQ(Code(ERROR_SUCCESS), RegSetValueExA(key.get(), "List", 0, REG_MULTI_SZ,
                                                  reinterpret_cast<const BYTE*>("a\0bc\0"), 6));
    const ULONGLONG big = 0x0102030405060708;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegSetValueExA(key.get(), "Big", 0, REG_QWORD,
                                                  reinterpret_cast<const BYTE*>(&big), sizeof big));
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegSetValueExA(key.get(), "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab"), 2));
    KeyHandle user;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Empty", user.out()));

    EXPECT_EQ(FileText(),
              "xt-registry 1\n"
              "[HKEY_LOCAL_MACHINE]\n"
              "[HKEY_LOCAL_MACHINE\\Software]\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Classes]\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Maker]\n"
              "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Caf%e9]\n"
              "\"LoggingFlags\"=dword:02000001\n"
              "\"LoggingPath\"=sz:\"C:\\Logs\\\"\n"
              "\"Home\"=expand_sz:\"%25HOME%25\\x\"\n"
              "\"\"=sz:\"say %22hi%22%0a\"\n"
              "\"Blob\"=hex:00ff10\n"
              "\"List\"=multi_sz:\"a\",\"bc\"\n"
              "\"Big\"=qword:0102030405060708\n"
              "\"Bare\"=hex(1):6162\n"
              "[HKEY_CURRENT_USER]\n"
              "[HKEY_CURRENT_USER\\Empty]\n");
}

TEST_F(RegistryFile, AnyNameAndDataRoundTrip) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    const struct {
        DWORD type;
        std::string data;
    } values[] = {
        {REG_SZ, everyByte + '\0'},
        {REG_SZ, std::string("in\0side\0", 8)},
        {REG_MULTI_SZ, std::string("\0", 1)},
        {REG_MULTI_SZ, std::string("a\0\0b\0\0", 6)},
        {REG_DWORD, "abc"},
        {REG_NONE, ""},
        {0xFFFFFFFF, "x"},
    };
    const std::string name = everyByte.substr(0, 91);  // printable and not, '"' and '%' among them
    for (std::size_t i = 0; i < std::size(values); ++i) {
        KeyHandle key;
        const std::string path = "Round\\" + std::to_string(i) + everyByte.substr(93, 30);  // no '\'
        ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), key.out()));
        ASSERT_EQ(Code(ERROR_SUCCESS), RegSetValueExA(key.get(), name.c_str(), 0, values[i].type,
                                                      reinterpret_cast<const BYTE*>(values[i].data.data()),
                                                      static_cast<DWORD>(values[i].data.size())));
    }
    xt::UseRegistryFile(file_);  // forget the cache: read the file again
    for (std::size_t i = 0; i < std::size(values); ++i) {
        KeyHandle key;
        const std::string path = "Round\\" + std::to_string(i) + everyByte.substr(93, 30);
        ASSERT_EQ(Code(ERROR_SUCCESS),
                  RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.out()));
        const ValueRead read = QueryValue(key.get(), name.c_str());
        EXPECT_EQ(read.type, values[i].type) << i;
        EXPECT_EQ(read.bytes, values[i].data) << i;
        EXPECT_EQ(ListNames(key.get(), true), std::vector<std::string>{name}) << i;
    }
}

std::string Repeated(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// Keys nest at most 512 levels below a root, so every registry written can be read back.
TEST_F(RegistryFile, KeysNestAtMost512LevelsDeep) {
    KeyHandle deepest, tooDeep, below;
    const std::string path = Repeated("k\\", 511) + "k";
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, path.c_str(), deepest.out()));
    EXPECT_EQ(Code(ERROR_INVALID_PARAMETER), RegCreateKeyA(HKEY_CURRENT_USER, (path + "\\k").c_str(), tooDeep.out()));
    EXPECT_EQ(Code(ERROR_INVALID_PARAMETER), RegCreateKeyA(deepest.get(), "k", below.out()));
    xt::UseRegistryFile(file_);  // read again from the file
    KeyHandle again;
    EXPECT_EQ(Code(ERROR_SUCCESS), RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, again.out()));
}

TEST_F(RegistryFile, MalformedFileIsRefusedAndLeftAsItIs) {
    const std::string head = "xt-registry 1\n[HKEY_LOCAL_MACHINE\\A]\n";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"hello\n", "line 1: not a registry file"},
        {"xt-registry 2\n", "line 1: unsupported format \"xt-registry 2\""},
        {"xt-registry 1\n\"v\"=dword:00000001\n", "line 2: a value before the first key line"},
        {"xt-registry 1\n\n# note\njunk\n", "line 4: expected a [key] line"},
        {"xt-registry 1\n[HKEY_USERS\\A]\n", "line 2: a key path must start with HKEY_LOCAL_MACHINE"},
        {"xt-registry 1\n[HKEY_LOCAL_MACHINE\\A\n", "line 2: a key line must end with ']'"},
        {"xt-registry 1\n[HKEY_LOCAL_MACHINE\\\\A]\n", "line 2: empty key name"},
        {"xt-registry 1\n[HKEY_LOCAL_MACHINE\\a%5cb]\n", "line 2: a key name cannot hold '\\'"},
        {"xt-registry 1\n[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n",
         "line 2: key name longer than 255"},
        {"xt-registry 1\n[HKEY_LOCAL_MACHINE" + Repeated("\\k", 513) + "]\n", "line 2: keys nested deeper than 512"},
        {"xt-registry 1\n[HKEY_LOCAL_MACHINE" + Repeated("\\k", 100000) + "]\n", "line 2: keys nested deeper than 512"},
        {head + "\"v\"=dword:001\n", "line 3: expected 8 hex digits"},
        {head + "\"v\"=qword:00000001\n", "line 3: expected 16 hex digits"},
        {head + "\"v\"=sz:\"abc\n", "line 3: missing closing '\"'"},
        {head + "\"v\"=sz:\"a%zz\"\n", "line 3: '%' must be followed by two hex digits"},
        {head + "\"v\"=sz:\"a%4\"\n", "line 3: '%' must be followed by two hex digits"},
        {head + "\"caf\xE9\"=hex:\n", "line 3: byte 0xe9 must be written as %e9"},
        {head + "\"v\"=sz:\"a\" junk\n", "line 3: unexpected text after the data"},
        {head + "\"v\"=hex:0g\n", "line 3: \"0g\" is not a hex byte"},
        {head + "\"v\"=hex:012\n", "line 3: odd number of hex digits"},
        {head + "\"v\"=hex(x):00\n", "line 3: \"x\" is not a value type number"},
        {head + "\"v\"=hex(99999999999):00\n", "line 3: \"99999999999\" is not a value type number"},
        {head + "\"v\"=float:1\n", "line 3: unknown value type \"float\""},
        {head + "\"v\"=multi_sz:\"a\",\"\"\n", "line 3: an item of a multi_sz list cannot be empty"},
        {head + "\"v\" = sz:\"a\"\n", "line 3: expected '='"},
        {head + "\"v\"=hex:00\n\"V\"=hex:01\n", "line 4: value \"V\" appears twice"},
        {head + "\"" + std::string(16384, 'v') + "\"=hex:\n", "line 3: value name longer than 16383"},
    };
    for (const auto& c : cases) {
        WriteFileText(c.text);
        xt::UseRegistryFile(file_);
        KeyHandle key;
        EXPECT_EQ(Code(ERROR_BADDB), RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", 0, KEY_READ, key.out()))
            << c.error;
        EXPECT_EQ(Code(ERROR_BADDB), RegCreateKeyA(HKEY_LOCAL_MACHINE, "B", key.out())) << c.error;
        EXPECT_EQ(Code(ERROR_BADDB), SetDword(HKEY_LOCAL_MACHINE, "v", 1)) << c.error;
        const std::string error = xt::RegistryFileError();
        EXPECT_EQ(error.find(file_ + ": " + c.error), 0u) << error;
        EXPECT_EQ(FileText(), c.text) << c.error;
    }
    // Mended by hand (a Windows line end, a comment and upper-case hex are fine), it serves again.
    WriteFileText("xt-registry 1\r\n# mended\r\n[hkey_local_machine\\A]\r\n\"v\"=dword:0000000A\r\n");
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a", 0, KEY_READ, key.out()));
    EXPECT_EQ(QueryValue(key.get(), "V").bytes, std::string("\x0A\0\0\0", 4));
    EXPECT_EQ(xt::RegistryFileError(), "");
}

TEST_F(RegistryFile, EveryDamagedByteIsReadOrRefusedCleanly) {
    const std::string good =
        "xt-registry 1\n[HKEY_LOCAL_MACHINE\\A%25]\n\"n\"=sz:\"a%00\"\n\"m\"=multi_sz:\"x\",\"y\"\n"
        "\"d\"=dword:00000001\n\"h\"=hex(7):00\n";
    for (std::size_t at = 0; at < good.size(); ++at) {
        for (const char damage : {'\0', '"', '%', '\\', ']', '\n', ',', '\xFF'}) {
            std::string text = good;
            text[at] = damage;
            WriteFileText(text);
            xt::UseRegistryFile(file_);
            KeyHandle key;
            const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A%", 0, KEY_READ, key.out());
            EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND ||
                        (status == ERROR_BADDB && !xt::RegistryFileError().empty()))
                << at << " " << static_cast<int>(damage);
        }
    }
}

TEST_F(RegistryFile, MissingFileIsAnEmptyRegistryAndTheFirstWriteMakesIt) {
    xt::UseRegistryFile(folder_ + "/new/folder/registry.txt");
    KeyHandle key;
    EXPECT_EQ(Code(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, key.out()));
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/new"));
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Software", key.out()));
    EXPECT_TRUE(std::filesystem::exists(folder_ + "/new/folder/registry.txt"));
    EXPECT_EQ(xt::RegistryFilePath(), folder_ + "/new/folder/registry.txt");
}

// A folder on the way to the file that cannot be made fails the change with the first such folder
// named, and the system's reason: the lock file that was to go there could only say that it is
// missing. Nothing is made.
TEST_F(RegistryFile, AFolderItCannotMakeIsNamedWithWhy) {
    const UnwritableFolder unwritable(folder_);
    ASSERT_TRUE(unwritable.Found()) << "no folder found that refuses this user a new folder";
    const std::string made = unwritable.Folder() + "/new";
    for (const std::string& file : {made + "/registry.txt", made + "/folder/registry.txt"}) {
        xt::UseRegistryFile(file);
        KeyHandle key;
        EXPECT_EQ(Code(ERROR_CANTWRITE), RegCreateKeyA(HKEY_CURRENT_USER, "Software", key.out())) << file;
        EXPECT_EQ(xt::RegistryWriteError(), file + ": cannot create its folder " + made + ": " + unwritable.Reason());
        EXPECT_FALSE(std::filesystem::exists(made)) << file;
    }
}

// A change the file cannot take fails with ERROR_CANTWRITE, keeps the file as it was and says
// which step failed on which file. A folder where the lock or the new copy goes stops even root.
TEST_F(RegistryFile, AChangeThatCannotBeWrittenSaysWhyAndLeavesTheFile) {
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Software", key.out()));
    EXPECT_EQ(xt::RegistryWriteError(), "");
    struct Case {
        std::string blocked;
        std::string why;
    };
    for (const Case& c : {Case{file_ + ".lock", ": its lock file " + file_ + ".lock: Is a directory"},
                          Case{file_ + ".tmp", ": its new copy " + file_ + ".tmp: Is a directory"}}) {
        const std::string written = FileText();
        std::filesystem::remove(c.blocked);
        ASSERT_TRUE(std::filesystem::create_directory(c.blocked));
        EXPECT_EQ(Code(ERROR_CANTWRITE), SetDword(key.get(), "Lost", 1)) << c.blocked;
        EXPECT_EQ(xt::RegistryWriteError(), file_ + c.why);
        EXPECT_EQ(FileText(), written) << c.blocked;
        EXPECT_EQ(Code(ERROR_FILE_NOT_FOUND), QueryValue(key.get(), "Lost").status) << "the change was dropped";
        std::filesystem::remove(c.blocked);
        // Mended, the next change is written and the trouble is gone.
        EXPECT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "Kept", c.blocked)) << c.blocked;
        EXPECT_EQ(xt::RegistryWriteError(), "");
    }
}

TEST_F(RegistryFile, LinkedFileIsWrittenWhereTheLinkPoints) {
    const std::string link = folder_ + "/link.txt";
    std::filesystem::create_symlink(file_, link);
    xt::UseRegistryFile(link);
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Linked", key.out()));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_NE(FileText().find("[HKEY_CURRENT_USER\\Linked]"), std::string::npos);
}

TEST_F(RegistryFile, FileComesFromTheVariableElseTheUserDataFolder) {
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const std::string keep = savedData ? savedData : "";
    ::setenv(kRegistryFileVariable, (folder_ + "/named.txt").c_str(), 1);
    xt::UseRegistryFile("");
    EXPECT_EQ(xt::RegistryFilePath(), folder_ + "/named.txt");
    ::unsetenv(kRegistryFileVariable);
    ::setenv("XDG_DATA_HOME", folder_.c_str(), 1);
    xt::UseRegistryFile("");
    EXPECT_EQ(xt::RegistryFilePath(), folder_ + "/kestro7300-dtms/registry.txt");
    if (savedData)
        ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    xt::UseRegistryFile(file_);
}

}  // namespace
}  // namespace xt::test
