// Why a card the command line names (--card, --show-ui card:ID:N) has no module DTM the run can
// use, with the cards that have one, so that a person can choose again.
#pragma once

#include <string>
#include <vector>

#include "framehost/module_scan.h"
#include "platform/types.h"

namespace xt::frameprogram {

// "card 2 is module 4, HART 73K-2400G (0x17272A42), a module type no module DTM of the package
// serves; module DTMs are placed for the cards 1 (MODULE-U0-S3), 7 (MODULE-U2-S11)": a card the
// controller lacks, one of a module type no module DTM serves, or one whose module DTM the run
// could not place or bring online (said above); `withModuleDtm` are the cards whose module DTM the
// run uses.
std::string NoModuleDtmFor(BYTE card, const std::vector<xt::frame::IoCardInfo>& modules,
                           const std::vector<xt::frame::IoCardInfo>& withModuleDtm);

}  // namespace xt::frameprogram
