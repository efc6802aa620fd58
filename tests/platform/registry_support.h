// Test support for the registry: a fixture that points the registry at a fresh file in a
// temporary folder, and a way to run this test program again as a second process.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/registry.h"

extern char** environ;

namespace xt::test {

// A Win32 error code as the LONG the registry calls return (gtest compares like types).
constexpr LONG Code(DWORD error) {
    return static_cast<LONG>(error);
}

// An open key, closed when it goes.
class KeyHandle {
public:
    KeyHandle() = default;
    explicit KeyHandle(HKEY key) : key_(key) {}
    KeyHandle(const KeyHandle&) = delete;
    KeyHandle& operator=(const KeyHandle&) = delete;
    ~KeyHandle() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

inline LONG SetString(HKEY key, const char* name, const std::string& text, DWORD type = REG_SZ) {
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
}

inline LONG SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// A value's type and bytes, or the error code in `status`.
struct ValueRead {
    LONG status = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::string bytes;
};

inline ValueRead QueryValue(HKEY key, const char* name) {
    ValueRead read;
    DWORD size = 0;
    read.status = RegQueryValueExA(key, name, nullptr, &read.type, nullptr, &size);
    if (read.status != ERROR_SUCCESS) return read;
    read.bytes.resize(size);
    read.status =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(read.bytes.data()), &size);
    return read;
}

// The names RegEnumKeyEx (or, with values = true, RegEnumValue) lists, in its order.
inline std::vector<std::string> ListNames(HKEY key, bool values = false) {
    std::vector<std::string> names;
    for (DWORD i = 0;; ++i) {
        char name[300];
        DWORD size = sizeof name;
        const LONG status = values ? RegEnumValueA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr)
                                   : RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status != ERROR_SUCCESS) {
            EXPECT_EQ(status, Code(ERROR_NO_MORE_ITEMS));
            return names;
        }
        names.emplace_back(name, size);
    }
}

class TempRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "xt-registry-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        file_ = folder_ + "/registry.txt";
        xt::UseRegistryFile(file_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string FileText() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void WriteFileText(const std::string& text) const {
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    }

    std::string folder_;
    std::string file_;
};

// Starts this test program again, running only the tests `filter` selects, with `variables`
// ("NAME=value") added to its environment.
inline pid_t SpawnSelf(const std::string& filter, const std::vector<std::string>& variables) {
    std::vector<std::string> strings{"/proc/self/exe", "--gtest_filter=" + filter, "--gtest_brief=1"};
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env(variables);
    auto overridden = [&](std::string_view entry) {
        for (const std::string& v : variables)
            if (entry.substr(0, entry.find('=')) == std::string_view(v).substr(0, v.find('='))) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
}

// The child's exit code, or -1 when it did not end normally within `bound` (it is killed then).
inline int WaitForChild(pid_t pid, std::chrono::milliseconds bound) {
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    pollfd ready{handle, POLLIN, 0};
    const bool ended = handle >= 0 && ::poll(&ready, 1, static_cast<int>(bound.count())) == 1;
    if (handle >= 0) ::close(handle);
    if (!ended) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace xt::test
