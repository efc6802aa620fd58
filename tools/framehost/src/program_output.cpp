/*
 * Formats what a run reports and writes it to standard output. The printing functions build whole
 * lines and hand each one to Say, which takes one lock per line; a list printed in several calls
 * can therefore have lines of other threads between its own.
 */
#include "program_output.h"

#include <cstdio>
#include <mutex>

#include "describe.h"
#include "framehost/frame.h"
#include "framehost/road.h"

namespace xt::frameprogram {

void Say(const std::string& line) {
    static std::mutex lock;
    std::lock_guard hold(lock);
    std::printf("%s\n", line.c_str());
    // Flushed under the lock, so a line reaches a pipe or file at once instead of waiting in the
    // buffer.
    std::fflush(stdout);
}

std::string Seconds(std::chrono::steady_clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

std::string Seconds(DWORD ms) { return Seconds(std::chrono::milliseconds(ms)); }

std::string Minutes(ULONGLONG ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f min", static_cast<double>(ms) / 60000.0);
    return text;
}

std::string Fixed(float value, int digits) {
    // Holds the largest float, 39 digits before the point, with a sign and up to 6 decimals.
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(value));
    return text;
}

// For a tag of blanks only, npos + 1 wraps to 0 and the result is empty.
std::u16string Trimmed(const std::u16string& tag) { return tag.substr(0, tag.find_last_not_of(u' ') + 1); }

void PrintModules(const std::vector<xt::frame::IoCardInfo>& modules) {
    Say("Modules the scan found");
    for (const xt::frame::IoCardInfo& m : modules) {
        char line[128];
        // Unit 2, slot 3 prints as module 203.
        std::snprintf(line, sizeof line, "  module %u: unit %u, slot %u, %s (0x%08X)", m.unit * 100u + m.slot, m.unit,
                      m.slot, xt::frame::ModuleTypeName(m.moduleType).c_str(), static_cast<unsigned>(m.moduleType));
        Say(line);
    }
    Say("  " + std::to_string(modules.size()) + " module(s)");
}

void PrintGatewayChildren(xt::frame::FrameHost& host) {
    Say("Child list of the gateway channel");
    for (const xt::frame::ChannelChild& c : xt::frame::GatewayChildren(host))
        Say("  " + xt::frame::Narrow(c.tag) + ": address " + std::to_string(c.address));
}

void PrintChannelChildren(const std::string& where, const xt::frame::DtmChannel& channel) {
    Say("  child list of " + where);
    for (const xt::frame::ChannelChild& c : xt::frame::HartChannelChildren(channel))
        Say("    " + xt::frame::Narrow(c.systemTag) + ": tag \"" + xt::frame::Narrow(c.tag) + "\", address " +
            std::to_string(c.address));
}

}  // namespace xt::frameprogram
