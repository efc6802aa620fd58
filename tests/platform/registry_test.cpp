// The registry calls: names, the classes root, the size contract, enumerations, deletion and
// access rights.
#include <cstring>
#include <thread>

#include "registry_support.h"

namespace xt::test {
namespace {

using Registry = TempRegistry;

// The key is created under one spelling and then reached under two others. Lookups have to fold
// case, while enumeration has to give back the spelling used at creation.
TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
    KeyHandle product;
    DWORD disposition = 0;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\MyMaker\\\xC4rger", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, product.out(), &disposition));
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(product.get(), "LoggingFlags", 1));
    // This name differs from the one before in case alone, so the write must replace that value's
    // data. The query below then reads 2, and the value list holds the single name "LoggingFlags".
    ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(product.get(), "LOGGINGFLAGS", 2));

    // Other spellings, Windows-1252 letters included, reach the same key and value.
    KeyHandle again;
    // Creating instead of opening lets the disposition tell the two outcomes apart. \xE4 is the
    // lower-case form of \xC4 in Windows-1252, so a compare that folds ASCII letters alone would
    // make a second key here.
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\mymaker\\\xE4RGER", 0,
                                                   nullptr, 0, KEY_READ, nullptr, again.out(), &disposition));
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    const ValueRead flags = QueryValue(again.get(), "loggingflags");
    EXPECT_EQ(flags.type, REG_DWORD);
    // A DWORD is stored as its four bytes, lowest first. The explicit length keeps the three zero
    // bytes, which a string built from the bare literal would lose.
    EXPECT_EQ(flags.bytes, std::string("\x02\0\0\0", 4));

    KeyHandle maker;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\MYMAKER", 0, KEY_READ, maker.out()));
    EXPECT_EQ(ListNames(maker.get()), std::vector<std::string>{"\xC4rger"});
    EXPECT_EQ(ListNames(again.get(), true), std::vector<std::string>{"LoggingFlags"});
}

// Data is written through each root and read through the other, so the two paths must lead to the
// same key and not to copies of it.
TEST_F(Registry, ClassesRootIsTheMachinesSoftwareClasses) {
    KeyHandle viaClasses, viaMachine;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CLASSES_ROOT, "CLSID\\{1D19FCC9}", viaClasses.out()));
    // A null name writes the default value, which is read back below under the empty name.
    // SetString stores the NUL too, so the 11 characters come back as 12 bytes.
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(viaClasses.get(), nullptr, "Device List"));
    ASSERT_EQ(Code(ERROR_SUCCESS), RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Classes\\clsid\\{1d19fcc9}",
                                                 0, KEY_ALL_ACCESS, viaMachine.out()));
    EXPECT_EQ(QueryValue(viaMachine.get(), "").bytes, std::string("Device List", 12));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(viaMachine.get(), "ThreadingModel", "Apartment"));
    EXPECT_EQ(QueryValue(viaClasses.get(), "threadingmodel").bytes, std::string("Apartment", 10));
    // HKEY_CURRENT_USER is a hive of its own.
    KeyHandle user;
    EXPECT_EQ(Code(ERROR_FILE_NOT_FOUND),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes\\CLSID", 0, KEY_READ, user.out()));
}

// The size argument works both ways: it gives the buffer's capacity going in and the stored size
// coming out. That is why it is set again before each call that passes a buffer.
TEST_F(Registry, QueryValueFollowsTheSizeContract) {
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Test", key.out()));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "Path", "C:\\Logs"));

    DWORD type = 0, size = 0;
    // A null data pointer asks for type and size alone, and the call succeeds without looking at
    // the capacity, which is 0 here.
    EXPECT_EQ(Code(ERROR_SUCCESS), RegQueryValueExA(key.get(), "Path", nullptr, &type, nullptr, &size));
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 8u);  // the text and its NUL, as stored

    // One byte less than the 8 stored. The '#' filling shows whether a refused call wrote part of
    // the data, as the buffer must come back untouched while size and type are still reported.
    char small[7];
    std::memset(small, '#', sizeof small);
    size = sizeof small;
    type = 0;
    EXPECT_EQ(Code(ERROR_MORE_DATA),
              RegQueryValueExA(key.get(), "Path", nullptr, &type, reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(small, sizeof small), std::string(7, '#'));

    // A buffer of just the stored size is enough, with no spare byte needed. The type pointer may
    // be null.
    char exact[8];
    size = sizeof exact;
    EXPECT_EQ(Code(ERROR_SUCCESS),
              RegQueryValueExA(key.get(), "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size));
    EXPECT_EQ(size, 8u);
    EXPECT_STREQ(exact, "C:\\Logs");

    // A buffer without a size has no known capacity, so the call is refused.
    EXPECT_EQ(Code(ERROR_INVALID_PARAMETER),
              RegQueryValueExA(key.get(), "Path", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), nullptr));
    EXPECT_EQ(Code(ERROR_FILE_NOT_FOUND), QueryValue(key.get(), "Missing").status);
    // The default value is the one with the empty name, absent until written.
    EXPECT_EQ(Code(ERROR_FILE_NOT_FOUND), QueryValue(key.get(), nullptr).status);
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "", "default"));
    EXPECT_EQ(QueryValue(key.get(), nullptr).bytes, std::string("default", 8));
    // Data is kept exactly as given: a string without its NUL stays so.
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegSetValueExA(key.get(), "Bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("ab"), 2));
    EXPECT_EQ(QueryValue(key.get(), "Bare").bytes, "ab");
}

// The creation orders are chosen to tell the rules apart: "beta" is made before "Alpha" yet listed
// after it, while "Zeta" is written before "Eta" and stays first.
TEST_F(Registry, EnumerationsListKeysByNameAndValuesInWrittenOrder) {
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Software\\List", key.out()));
    for (const char* name : {"beta", "Alpha", "gamma_long_name"}) {
        // The handle closes at the end of each round. The subkey stays in the registry, as the
        // listing below expects.
        KeyHandle sub;
        ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(key.get(), name, sub.out()));
    }
    ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(key.get(), "Zeta", 1));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetString(key.get(), "Eta", "0123456789"));
    EXPECT_EQ(ListNames(key.get()), (std::vector<std::string>{"Alpha", "beta", "gamma_long_name"}));
    EXPECT_EQ(ListNames(key.get(), true), (std::vector<std::string>{"Zeta", "Eta"}));

    // A name buffer without room for the NUL is too small.
    char name[5];
    // Key 0 is "Alpha": five characters and a NUL need 6, one more than the buffer has.
    DWORD size = sizeof name;
    EXPECT_EQ(Code(ERROR_MORE_DATA),
              RegEnumKeyExA(key.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr));
    DWORD type = 0, dataSize = 4;
    BYTE data[4];
    size = sizeof name;
    // Value 1 is "Eta", whose name fits in the 5 characters, while its 11 bytes of data do not fit
    // in 4. Name and type are delivered all the same, and dataSize tells how much room the data
    // needs.
    EXPECT_EQ(Code(ERROR_MORE_DATA),
              RegEnumValueA(key.get(), 1, name, &size, nullptr, &type, data, &dataSize));
    EXPECT_EQ(std::string(name, size), "Eta");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(dataSize, 11u);

    DWORD subkeys = 0, longestSubkey = 0, values = 0, longestName = 0, largestData = 0;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, &longestSubkey, nullptr,
                               &values, &longestName, &largestData, nullptr, nullptr));
    EXPECT_EQ(subkeys, 3u);
    // Name lengths leave out the NUL, so "gamma_long_name" counts 15 and "Zeta" 4. The data size
    // is in stored bytes, so the ten digits and their NUL make 11.
    EXPECT_EQ(longestSubkey, 15u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longestName, 4u);
    EXPECT_EQ(largestData, 11u);
}

TEST_F(Registry, DeleteKeyRefusesSubkeysWhereDeleteTreeTakesThem) {
    KeyHandle leaf;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch\\Leaf", leaf.out()));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(leaf.get(), "v", 1));
    // Tree still holds Branch, so the plain delete must refuse and leave everything below in place
    // for the next calls.
    EXPECT_EQ(Code(ERROR_ACCESS_DENIED), RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree"));
    EXPECT_EQ(Code(ERROR_SUCCESS), RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch\\LEAF"));
    EXPECT_EQ(Code(ERROR_FILE_NOT_FOUND), RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch\\Leaf"));
    // The handle names a key that is gone.
    EXPECT_EQ(Code(ERROR_KEY_DELETED), QueryValue(leaf.get(), "v").status);
    // A write through the stale handle must fail too, and must not bring the key back.
    EXPECT_EQ(Code(ERROR_KEY_DELETED), SetDword(leaf.get(), "v", 2));

    KeyHandle tree;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree\\Branch\\Leaf", leaf.out()));
    ASSERT_EQ(Code(ERROR_SUCCESS), RegOpenKeyA(HKEY_LOCAL_MACHINE, "Software\\Tree", tree.out()));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(tree.get(), "v", 1));
    EXPECT_EQ(Code(ERROR_SUCCESS), RegDeleteTreeA(tree.get(), nullptr));  // empties the key itself
    // ListNames expects its enumeration to end with ERROR_NO_MORE_ITEMS, so these two lines also
    // show that the key itself and its handle outlived the emptying.
    EXPECT_TRUE(ListNames(tree.get()).empty());
    EXPECT_TRUE(ListNames(tree.get(), true).empty());
    // With a subkey named, that key goes along with its contents, so the same call finds nothing
    // the second time.
    EXPECT_EQ(Code(ERROR_SUCCESS), RegDeleteTreeA(HKEY_LOCAL_MACHINE, "software\\tree"));
    EXPECT_EQ(Code(ERROR_FILE_NOT_FOUND), RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Tree"));

    // The keys that hold the classes root stay.
    EXPECT_EQ(Code(ERROR_ACCESS_DENIED), RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software"));
    EXPECT_EQ(Code(ERROR_ACCESS_DENIED), RegDeleteTreeA(HKEY_LOCAL_MACHINE, nullptr));
    // Emptying the classes root is allowed, because a null subkey removes what is below the key
    // and keeps the key.
    EXPECT_EQ(Code(ERROR_SUCCESS), RegDeleteTreeA(HKEY_CLASSES_ROOT, nullptr));
}

TEST_F(Registry, HandlesDoOnlyWhatTheirAccessGrants) {
    KeyHandle made;
    ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_LOCAL_MACHINE, "Software\\Locked\\Sub", made.out()));
    ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(made.get(), "v", 1));
    KeyHandle reader, writer;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Locked", 0, KEY_READ, reader.out()));
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Locked\\Sub", 0, KEY_WRITE, writer.out()));
    KeyHandle created;
    DWORD disposition = 0;
    // The calls run in the order written while the array is being filled, and the loop then
    // compares the stored results. "v" exists in Sub but was never set in Locked, so deleting it
    // through reader shows that access is checked before the value is looked up.
    const struct {
        const char* what;
        LONG status;
    } refused[] = {
        {"set value", SetDword(reader.get(), "v", 2)},
        {"delete value", RegDeleteValueA(reader.get(), "v")},
        {"create subkey",
         RegCreateKeyExA(reader.get(), "New", 0, nullptr, 0, KEY_READ, nullptr, created.out(), &disposition)},
        {"delete subkey", RegDeleteKeyA(reader.get(), "Sub")},
        {"delete tree", RegDeleteTreeA(reader.get(), "Sub")},
        {"query through a write-only key", QueryValue(writer.get(), "v").status},
        {"enumerate through a write-only key",
         RegEnumKeyExA(writer.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)},
    };
    for (const auto& r : refused) EXPECT_EQ(Code(ERROR_ACCESS_DENIED), r.status) << r.what;
    // A refused create leaves the output handle as it was.
    EXPECT_EQ(created.get(), nullptr);
    // Opening an existing subkey is not a change.
    KeyHandle existing;
    EXPECT_EQ(Code(ERROR_SUCCESS), RegCreateKeyExA(reader.get(), "Sub", 0, nullptr, 0, KEY_READ, nullptr,
                                                   existing.out(), &disposition));
    // Still 1: the refused deletes through reader left Sub and its value alone.
    EXPECT_EQ(QueryValue(existing.get(), "v").bytes, std::string("\x01\0\0\0", 4));
    EXPECT_EQ(Code(ERROR_SUCCESS), SetDword(writer.get(), "v", 3));
}

TEST_F(Registry, SubkeyPathsFollowWindowsRules) {
    // The limit holds for one name between separators, not for the whole path: this name passes
    // behind "Software\Rules\", and one more character is refused.
    const std::string longest(kMaxKeyNameLength, 'k');
    const struct {
        std::string path;
        LONG status;
    } cases[] = {
        {"Software\\Rules\\", Code(ERROR_SUCCESS)},  // a trailing separator is allowed
        {"Software\\Rules\\" + longest, Code(ERROR_SUCCESS)},
        {"Software\\Rules\\" + longest + "k", Code(ERROR_INVALID_PARAMETER)},
        {"\\Software\\Rules", Code(ERROR_BAD_PATHNAME)},
        {"Software\\\\Rules", Code(ERROR_BAD_PATHNAME)},
    };
    for (const auto& c : cases) {
        KeyHandle key;
        EXPECT_EQ(c.status, RegCreateKeyA(HKEY_CURRENT_USER, c.path.c_str(), key.out())) << c.path;
        // The handle is set exactly when the call succeeds; on an error it stays null, so
        // KeyHandle has nothing to close.
        EXPECT_EQ(c.status == ERROR_SUCCESS, key.get() != nullptr) << c.path;
    }
    HKEY none = nullptr;
    EXPECT_EQ(Code(ERROR_INVALID_HANDLE),
              RegOpenKeyExA(reinterpret_cast<HKEY>(0x7777), "x", 0, KEY_READ, &none));
    // A plain HKEY is used because the test closes it by hand. A KeyHandle would close it once
    // more in its destructor.
    ASSERT_EQ(Code(ERROR_SUCCESS), RegOpenKeyA(HKEY_CURRENT_USER, "Software", &none));
    EXPECT_EQ(Code(ERROR_SUCCESS), RegCloseKey(none));
    EXPECT_EQ(Code(ERROR_INVALID_HANDLE), RegCloseKey(none));  // handle values are never reused
}

// Each thread opens its own handle to one shared key and writes names of its own, from t0_0 to
// t3_24, so a lost update shows as a missing name.
TEST_F(Registry, ThreadsWritingAtOnceLoseNothing) {
    constexpr int kThreads = 4, kValues = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            KeyHandle key;
            // Whichever thread comes first creates the key and the others open it. A failed ASSERT
            // inside the lambda leaves that thread's function alone, and the count at the end then
            // comes out short.
            ASSERT_EQ(Code(ERROR_SUCCESS), RegCreateKeyA(HKEY_CURRENT_USER, "Software\\Threads", key.out()));
            for (int i = 0; i < kValues; ++i) {
                std::string name = "t";
                name += std::to_string(t);
                name += '_';
                name += std::to_string(i);
                ASSERT_EQ(Code(ERROR_SUCCESS), SetDword(key.get(), name.c_str(), static_cast<DWORD>(i)));
            }
        });
    }
    // The count below is valid only once the writers are done, and destroying a thread that is
    // still joinable would end the program.
    for (std::thread& t : threads) t.join();
    KeyHandle key;
    ASSERT_EQ(Code(ERROR_SUCCESS),
              RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Threads", 0, KEY_READ, key.out()));
    EXPECT_EQ(ListNames(key.get(), true).size(), static_cast<std::size_t>(kThreads * kValues));
}

}  // namespace
}  // namespace xt::test
