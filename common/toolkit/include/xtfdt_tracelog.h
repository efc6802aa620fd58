// The deliverable's trace and assertion log: one file per deliverable and process, filled by a
// writer thread of its own with lines any thread hands over. The registry switches it on
// (HKLM "Software\Orvel\Orvel NEX", LoggingFlags / LoggingPath); the first owner object opens
// it, the last one closes it. Compiled into each deliverable with hidden visibility, so each
// library keeps a log of its own.
#pragma once

#include <atomic>

#include "platform/types.h"

namespace xt::trace {
// LoggingFlags bits: which kinds of line are written.
inline constexpr DWORD kFunctionEntry = 0x1;
inline constexpr DWORD kFunctionStart = 0x2;
inline constexpr DWORD kFunctionEnd = 0x4;
inline constexpr DWORD kStateAndActivity = 0x100;
inline constexpr DWORD kLinkFailures = 0x400;
inline constexpr DWORD kChannelErrors = 0x20000;
inline constexpr DWORD kLongTexts = 0x2000000;

// Largest formatted line; longer texts are cut there.
inline constexpr std::size_t kFormatBufferSize = 100000;

namespace detail {
// Read on every trace point without a lock; written by Start and Stop.
inline std::atomic<bool> g_open{false};
inline std::atomic<DWORD> g_flags{0};
inline std::atomic<DWORD> g_callCounter{0};
}  // namespace detail
}  // namespace xt::trace

class TraceLog {
public:
    // Called by every owner's constructor / destructor (DTM objects, connection objects).
    // `fileNamePattern` takes the tick count and the owner's address, both as "%08X".
    static void Start(const void* owner, const char* fileNamePattern);
    static void Stop(const void* owner);

    // The two plain reads a disabled trace point costs.
    static bool IsOpen() { return xt::trace::detail::g_open.load(std::memory_order_relaxed); }
    static DWORD Flags() { return xt::trace::detail::g_flags.load(std::memory_order_relaxed); }
    static bool IsEnabled(DWORD bit) { return (Flags() & bit) != 0 && IsOpen(); }

    // Number of living owners (open log or not).
    static LONG InstanceCount();
    // Value of the call counter (the next scope's sequence number).
    static DWORD CallCounter();
};

// Hands one text to the writer thread behind the time prefix; nothing when the log is closed.
void LogWriteLine(const char* text);
// Formats an 8-bit printf text (our printf: `l` is 32 bits) and writes it as one line when the
// log is open and `bit` is set (bit 0 = whenever the log is open).
void LogFormat(DWORD bit, const char* format, ...);
// "%s(%d) : %s\r\n" under bit 0x1.
void LogFunctionEntry(const char* file, int line, const char* name);
// "ASSERTION in %s (%d): %s\r\n" whenever the log is open.
void LogAssertion(const char* file, int line, const char* expression);
// A UTF-16 text of any length, in pieces of 999 characters, then "\r\n".
void LogLongText(const char16_t* text);

// Function-scope trace: start and end lines with a process-wide sequence number and the
// duration in milliseconds.
class TraceScope {
public:
    explicit TraceScope(const char* name);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;
    DWORD SequenceNumber() const { return m_seq; }

private:
    const char* m_name;
    DWORD m_seq;
    ULONGLONG m_startTicks = 0;
};

// Top of a traced operation: the entry line and the scope.
#define XT_TRACE_FUNCTION(name)                                        \
    do {                                                               \
        if (TraceLog::IsEnabled(xt::trace::kFunctionEntry))            \
            LogFunctionEntry(__FILE__, __LINE__, name);                \
    } while (0);                                                       \
    TraceScope xtTraceScope_(name)

// A check that writes an assertion line when it fails and yields its outcome; the caller goes on
// to its own error return. Never stops the program.
#define XT_ASSERT(expr) \
    (static_cast<bool>(expr) ? true : (LogAssertion(__FILE__, __LINE__, #expr), false))
