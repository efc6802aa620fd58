/*
 * Words the reason a card has no usable module DTM by ruling out causes in turn (card missing from
 * the controller, module type without a DTM, DTM not placed or not online), then appends the cards
 * that can be chosen instead.
 */
#include "card_without_module_dtm.h"

#include <algorithm>
#include <cstdio>

#include "describe.h"
#include "framehost/frame.h"
#include "framehost/road.h"

namespace xt::frameprogram {

std::string NoModuleDtmFor(BYTE card, const std::vector<xt::frame::IoCardInfo>& modules,
                           const std::vector<xt::frame::IoCardInfo>& withModuleDtm) {
    const std::string id = std::to_string(card);
    std::string why;
    const auto found = std::find_if(modules.begin(), modules.end(), [&](const auto& c) { return c.id == card; });
    if (found == modules.end()) {
        std::string ids;
        for (const xt::frame::IoCardInfo& c : modules) ids += (ids.empty() ? "" : ", ") + std::to_string(c.id);
        why = "the controller has no card " + id +
              (ids.empty() ? std::string(" (it has none)") : " (its cards: " + ids + ")");
    } else if (xt::frame::ModuleDeviceType(found->moduleType).empty()) {
        char type[16];
        std::snprintf(type, sizeof type, "0x%08X", static_cast<unsigned>(found->moduleType));
        // Unit and slot fold into one number: unit 2, slot 11 reads as module 211.
        why = "card " + id + " is module " + std::to_string(found->unit * 100 + found->slot) + ", " +
              xt::frame::ModuleTypeName(found->moduleType) + " (" + type +
              "), a module type no module DTM of the package serves";
    } else {
        // Reached by elimination alone: the card exists and its type has a module DTM. Whether the
        // card is in withModuleDtm is not checked, so callers must ask only about a card that is
        // not.
        why = "the module DTM of card " + id + ", " + xt::frame::Narrow(xt::frame::ModuleTag(*found)) +
              ", was not placed or did not go online (above)";
    }
    std::string cards;
    for (const xt::frame::IoCardInfo& c : withModuleDtm)
        cards += (cards.empty() ? "" : ", ") + std::to_string(c.id) + " (" +
                 xt::frame::Narrow(xt::frame::ModuleTag(c)) + ")";
    return why + "; " +
           (cards.empty() ? std::string("no module DTM is placed") : "module DTMs are placed for the cards " + cards);
}

}  // namespace xt::frameprogram
