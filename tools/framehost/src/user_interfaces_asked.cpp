/*
 * Goes through the user interfaces asked for one at a time and prints, under a heading for each,
 * the lines it showed or why it did not open. ShowUserInterfaces takes either the requests that
 * name a card or those that do not, so covering the whole list needs one pass with each value of
 * `cards`. A request that fails does not keep later ones from being tried, but a stop request ends
 * the pass. CardUserInterfaces makes the card pass at most once.
 */
#include "user_interfaces_asked.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

#include "card_without_module_dtm.h"
#include "framehost/frame.h"
#include "framehost/road.h"
#include "framehost/show_ui.h"
#include "program_output.h"

namespace xt::frameprogram {
namespace {

// "User interface controller:1 (function 1 of KESTRO-7300)"; a card's DTM by its tag, or by the
// card when none is placed for it.
std::string Heading(const ShowUi& request, const std::u16string& tag) {
    // An empty tag needs a request with a card, as the card is then read without a check.
    return "User interface " + request.text + " (function " + std::to_string(request.functionId) + " of " +
           (tag.empty() ? "card " + std::to_string(*request.card) : xt::frame::Narrow(tag)) + ")";
}

}  // namespace

void ReportUserInterfacesNotShown(const Options& o, const std::string& why) {
    for (const ShowUi& request : o.showUi) {
        // With no host to ask which DTMs are placed, a card's request is headed by its card
        // number.
        Say(Heading(request, request.card ? std::u16string() : std::u16string(xt::frame::kBusDtmTag)));
        Say("  not opened: " + why);
    }
}

bool ShowUserInterfaces(xt::frame::FrameHost& host, const Options& o,
                        const std::vector<xt::frame::IoCardInfo>& modules, bool cards) {
    bool ok = true;
    for (const ShowUi& request : o.showUi) {
        if (host.Events().StopRequested()) return false;
        if (request.card.has_value() != cards) continue;
        std::u16string tag = xt::frame::kBusDtmTag;
        if (request.card) {
            // A card's DTM is named by its tag only where the run placed it.
            const auto card =
                std::find_if(modules.begin(), modules.end(), [&](const auto& c) { return c.id == *request.card; });
            // A card the scan did not find and one without a DTM both leave the tag empty, which
            // the branch below reports.
            tag = card == modules.end() || !host.Dtm(xt::frame::ModuleTag(*card)) ? std::u16string()
                                                                                  : xt::frame::ModuleTag(*card);
        }
        Say(Heading(request, tag));
        if (tag.empty()) {
            std::vector<xt::frame::IoCardInfo> placed;
            std::copy_if(modules.begin(), modules.end(), std::back_inserter(placed),
                         [&](const auto& c) { return host.Dtm(xt::frame::ModuleTag(c)).p != nullptr; });
            Say("  cannot be opened: " + NoModuleDtmFor(*request.card, modules, placed));
            ok = false;
            continue;
        }
        const xt::frame::ShownUserInterface shown =
            xt::frame::ShowUserInterface(host, tag, request.functionId, xt::frame::Widen(request.forTag));
        if (!shown.opened) {
            Say("  cannot be opened: " + shown.why);
            ok = false;
            continue;
        }
        for (const std::string& line : shown.lines) Say("  " + line);
        if (!shown.closedBy.empty()) {
            Say("  closed with its " + shown.closedBy + " button");
        } else {
            // The lines were shown, yet the pass still counts as failed.
            Say("  its Cancel or Close button did not close it: the frame closed it");
            ok = false;
        }
    }
    return ok;
}

bool CardUserInterfaces::Show() {
    // Set before any work, so a second call returns true even where the first returned false.
    if (std::exchange(shown_, true)) return true;
    if (std::none_of(o_.showUi.begin(), o_.showUi.end(), [](const ShowUi& r) { return r.card.has_value(); }))
        return true;
    Say("");
    return ShowUserInterfaces(host_, o_, modules_, true);
}

}  // namespace xt::frameprogram
