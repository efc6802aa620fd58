// Opens the trace log in a registry of the test's own for the life of the object, so a test can
// read the lines (assertions, traces) that the code under test wrote.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"
#include "temp_registry.h"
#include "xtfdt_tracelog.h"

namespace xt::test {

class LogCapture {
public:
    explicit LogCapture(DWORD flags) {
        HKEY key = nullptr;
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Orvel\\Orvel NEX", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr);
        RegSetValueExA(key, "LoggingFlags", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flags), sizeof(flags));
        const std::string folder = registry_.Folder().string();
        RegSetValueExA(key, "LoggingPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
        RegCloseKey(key);
        TraceLog::Start(this, "\\Capture_log_%08X_%08X.txt");
    }
    ~LogCapture() {
        if (!stopped_) TraceLog::Stop(this);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Closes the log (every line handed over is then in the file) and returns the file's text.
    std::string Stop() {
        if (!stopped_) TraceLog::Stop(this);
        stopped_ = true;
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(registry_.Folder())) {
            if (!entry.path().filename().string().starts_with("Capture_log_")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

private:
    TempRegistry registry_;
    bool stopped_ = false;
};

}  // namespace xt::test
