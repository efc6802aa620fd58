#include "gateway_module_scan.h"

#include <string>
#include <string_view>

#include "controller_lost.h"
#include "framehost/told_lines.h"
#include "program_output.h"

namespace xt::frameprogram {
namespace {

// How the communication DTM begins its account of a card read that failed.
constexpr std::string_view kCardReadFailed = "unable to read IO card configuration: ";

}  // namespace

bool ScanTheModules(xt::frame::FrameHost& host, const Options& o, std::vector<xt::frame::IoCardInfo>* modules) {
    const std::size_t errorsBefore = host.Events().ErrorsOf(xt::frame::kBusDtmTag).size();
    // The DTM's account of a failed read is held: it is the failure's cause, printed in its line.
    host.Events().HoldTells({xt::frame::kBusDtmTag});
    std::string why;
    // The session opens with the card list read once; the scan reads it again, within the
    // time-out, and the margin for the DTM's own steps.
    const bool scanned = xt::frame::ScanModules(host, 2 * o.timeoutMs + 2000, modules, &why);
    // Told from the DTM's thread as its scan is answered from the channel's: it may come just after.
    if (!scanned && !Stopping(host))
        host.Events().WaitForErrorsOf(xt::frame::kBusDtmTag, errorsBefore + 1, kAccountMarginMs);
    const std::vector<xt::frame::HeldTell> told = host.Events().ReleaseTells();
    const xt::frame::HeldTell* cause = nullptr;
    if (!scanned)
        for (const xt::frame::HeldTell& t : told)
            if (t.error && t.text.starts_with(kCardReadFailed)) cause = &t;
    for (const xt::frame::HeldTell& t : told)
        if (&t != cause) Say(t.Lines());
    if (scanned) return true;
    if (Stopping(host)) return false;
    if (cause) {
        Say(xt::frame::ToldLines("Module scan of the gateway channel failed: ", cause->text));
        return false;
    }
    Say("Module scan of the gateway channel failed: " + why);
    if (ControllerLost(host, o)) Say("  stopped: " + ControllerFault(host, o, true));
    return false;
}

}  // namespace xt::frameprogram
