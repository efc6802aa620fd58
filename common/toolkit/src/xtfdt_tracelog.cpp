#include "xtfdt_tracelog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/message.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/registry_read.h"
#include "platform/sync.h"
#include "platform/thread.h"

using xt::trace::detail::g_callCounter;
using xt::trace::detail::g_flags;
using xt::trace::detail::g_open;

namespace {

constexpr DWORD kStartWaitMs = 120000;
constexpr const char* kLogKey = "Software\\Orvel\\Orvel NEX";
constexpr DWORD kLoggingPathMax = 1999;
// wParam of Stop's wake-up message. The writer must not decide by the shared open state: a start
// on another thread may open the next log before this writer reads the wake-up.
constexpr WPARAM kStopWriter = 1;

// The log's process-wide state. `lock` guards everything below it and is never held while
// waiting for the writer thread, so a line written meanwhile cannot deadlock.
struct LogState {
    std::mutex lock;
    std::FILE* file = nullptr;  // owned by the log from Start to the end of Stop
    DWORD writerThreadId = 0;
    HANDLE writerThread = nullptr;
    HANDLE startEvent = nullptr;
    HANDLE endEvent = nullptr;
    LONG instanceCount = 0;
};

LogState& State() {
    static LogState* state = new LogState;  // outlives every static destructor that may log
    return *state;
}

// Formats with our printf (`l` is 32 bits); a text longer than the formatting limit is cut.
std::string FormatV(const char* format, va_list args) {
    std::string text = xt::StringFormatVA(format, args);
    if (text.size() >= xt::trace::kFormatBufferSize) text.resize(xt::trace::kFormatBufferSize - 1);
    return text;
}

std::string TimePrefix() {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return xt::StringFormatA("[TID %u][%04u-%02u-%02u %02u:%02u:%02u:%03u] ", GetCurrentThreadId(), st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
}

// Posts one finished line to the writer; the caller holds the state lock and the log is open.
// A line whose post fails is freed here.
void PostLineLocked(LogState& s, const char* text) {
    std::string line = TimePrefix();
    line += ' ';
    line += text;
    char* heap = new char[line.size() + 1];
    std::memcpy(heap, line.c_str(), line.size() + 1);
    if (!PostThreadMessageA(s.writerThreadId, WM_NULL, 0, reinterpret_cast<LPARAM>(heap))) delete[] heap;
}

void WriteText(std::FILE* file, const char* text) {
    if (file == nullptr) return;
    std::fputs(text, file);  // write errors are ignored: the line is lost
    std::fflush(file);
}

// What the writer needs, handed over at its start so it never reads the shared state.
struct WriterStart {
    std::FILE* file;
    HANDLE startEvent;
    HANDLE endEvent;
};

DWORD LogWriterThreadProc(LPVOID arg) {
    const WriterStart start = *static_cast<WriterStart*>(arg);
    delete static_cast<WriterStart*>(arg);
    std::FILE* file = start.file;
    // The queue exists before the start is signalled, so no line posted afterwards is refused.
    MSG msg;
    PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    SetEvent(start.startEvent);
    for (;;) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == -1) break;
        if (got == 0) continue;  // a quit message does not end the writer: only Stop does
        char* text = reinterpret_cast<char*>(msg.lParam);
        if (text != nullptr) {
            WriteText(file, text);
            delete[] text;
        } else if (msg.wParam == kStopWriter) {
            break;  // Stop's wake-up: every line posted before it has been written
        }
    }
    // Lines can no longer be posted once the log is closed, but free any that raced in.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) delete[] reinterpret_cast<char*>(msg.lParam);
    SetEvent(start.endEvent);
    return 0;
}

// "C:\" means nothing here: without a usable LoggingPath the log goes to the per-user data
// folder's "logs" (created when missing), or for an account without one the temporary folder's;
// empty when the environment names no usable temporary folder either (no log is written).
std::string DefaultLogFolder() {
    std::string folder = xt::UserDataDirectory();
    std::error_code ignored;
    if (folder.empty()) folder = std::filesystem::temp_directory_path(ignored).string();
    if (folder.empty()) return {};
    folder += "/logs";
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// Folder of the log file: LoggingPath when it is usable, else the per-user log folder.
std::string LogFolder(HKEY key) {
    const std::string folder = xt::ReadRegistryString(key, "LoggingPath", kLoggingPathMax).value_or(std::string());
    if (!folder.empty()) return folder;
    return DefaultLogFolder();
}

DWORD OwnerId(const void* owner) { return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(owner)); }

void CloseHandleIfSet(HANDLE& h) {
    if (h != nullptr) CloseHandle(h);
    h = nullptr;
}

// Opens the log for the first owner: reads the registry, creates the file, starts the writer.
// Leaves the log closed on any failure; the next owner tries again.
void OpenLocked(LogState& s, const void* owner, const char* fileNamePattern) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kLogKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    DWORD flags = 0;
    DWORD size = sizeof(flags);
    RegQueryValueExA(key, "LoggingFlags", nullptr, nullptr, reinterpret_cast<BYTE*>(&flags), &size);
    if (flags == 0) {
        RegCloseKey(key);
        return;
    }
    g_flags.store(flags, std::memory_order_relaxed);
    std::string path = LogFolder(key);
    RegCloseKey(key);
    if (path.empty()) return;
    path += xt::StringFormatA(fileNamePattern, GetTickCount(), static_cast<DWORD>(reinterpret_cast<UINT_PTR>(owner)));
    std::FILE* file = std::fopen(xt::ToLinuxPath(path).c_str(), "wb");
    if (file == nullptr) return;

    s.startEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    s.endEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    auto* start = new WriterStart{file, s.startEvent, s.endEvent};
    s.writerThread = s.startEvent ? CreateThread(nullptr, 0, LogWriterThreadProc, start, 0, &tid) : nullptr;
    if (s.writerThread == nullptr) {
        delete start;
        std::fclose(file);
        CloseHandleIfSet(s.startEvent);
        CloseHandleIfSet(s.endEvent);
        return;
    }
    WaitForSingleObject(s.startEvent, kStartWaitMs);
    s.file = file;
    s.writerThreadId = tid;
    g_open.store(true);
    std::string text = xt::StringFormatA("started logging for instance (0x%08X) flags=0x%08X\r\n", OwnerId(owner), flags);
    PostLineLocked(s, text.c_str());
}

}  // namespace

void TraceLog::Start(const void* owner, const char* fileNamePattern) {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ++s.instanceCount;
    if (IsOpen()) {
        std::string text = xt::StringFormatA("starting logging for another instance (0x%08X)\r\n", OwnerId(owner));
        PostLineLocked(s, text.c_str());
        return;
    }
    OpenLocked(s, owner, fileNamePattern);
}

void TraceLog::Stop(const void* owner) {
    LogState& s = State();
    std::FILE* file = nullptr;
    HANDLE writer = nullptr;
    HANDLE startEvent = nullptr;
    HANDLE endEvent = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (IsOpen()) {
            std::string text = xt::StringFormatA("ending logging for instance (0x%08X)\r\n", OwnerId(owner));
            PostLineLocked(s, text.c_str());
        }
        LONG before = s.instanceCount--;
        if (before != 1 || !IsOpen()) return;
        // Closed from here on: no line can be posted after the wake-up below.
        g_open.store(false);
        PostThreadMessageA(s.writerThreadId, WM_NULL, kStopWriter, 0);
        file = std::exchange(s.file, nullptr);
        writer = std::exchange(s.writerThread, nullptr);
        startEvent = std::exchange(s.startEvent, nullptr);
        endEvent = std::exchange(s.endEvent, nullptr);
        s.writerThreadId = 0;
    }
    // Wait outside the lock for the writer to drain its queue and end.
    bool ended = WaitForSingleObject(writer, kStartWaitMs) == WAIT_OBJECT_0;
    std::string last = TimePrefix() + xt::StringFormatA("ended logging for instance (0x%08X)\r\n", OwnerId(owner));
    if (ended) {
        WriteText(file, last.c_str());
        std::fclose(file);
    }
    // A writer that did not end in time keeps its file: closing it under the writer would be worse
    // than leaving one descriptor open.
    CloseHandle(writer);
    CloseHandle(startEvent);
    CloseHandle(endEvent);
}

LONG TraceLog::InstanceCount() {
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.instanceCount;
}

DWORD TraceLog::CallCounter() { return g_callCounter.load(); }

void LogWriteLine(const char* text) {
    if (!TraceLog::IsOpen() || text == nullptr) return;
    LogState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    if (TraceLog::IsOpen()) PostLineLocked(s, text);
}

void LogFormat(DWORD bit, const char* format, ...) {
    if (!TraceLog::IsOpen() || (bit != 0 && (TraceLog::Flags() & bit) == 0)) return;
    va_list args;
    va_start(args, format);
    std::string text = FormatV(format, args);
    va_end(args);
    LogWriteLine(text.c_str());
}

void LogFunctionEntry(const char* file, int line, const char* name) {
    LogFormat(xt::trace::kFunctionEntry, "%s(%d) : %s\r\n", file, line, name);
}

void LogAssertion(const char* file, int line, const char* expression) {
    LogFormat(0, "ASSERTION in %s (%d): %s\r\n", file, line, expression);
}

void LogLongText(const char16_t* text) {
    if (!TraceLog::IsOpen() || text == nullptr) return;
    constexpr std::size_t kPiece = 999;
    std::u16string_view rest(text);
    while (rest.size() > kPiece) {
        LogWriteLine(xt::Utf16ToAnsi(rest.substr(0, kPiece)).c_str());
        rest.remove_prefix(kPiece);
    }
    LogWriteLine(xt::Utf16ToAnsi(rest).c_str());
    LogWriteLine("\r\n");
}

TraceScope::TraceScope(const char* name) : m_name(name), m_seq(g_callCounter.fetch_add(1)) {
    LogFormat(xt::trace::kFunctionStart, "%s function start (%u)\r\n", m_name, m_seq);
    m_startTicks = GetTickCount64();
}

TraceScope::~TraceScope() {
    if (!TraceLog::IsEnabled(xt::trace::kFunctionEnd)) return;
    unsigned long long elapsed = GetTickCount64() - m_startTicks;
    LogFormat(xt::trace::kFunctionEnd, "%s function end (%u) (%llu ms)\r\n", m_name, m_seq, elapsed);
}
