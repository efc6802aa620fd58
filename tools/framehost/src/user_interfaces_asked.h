// The user interfaces the command line asks for (--show-ui), each printed as the frame shows it
// and closed as a person would close it.
#pragma once

#include <vector>

#include "framehost/frame_host.h"
#include "framehost/module_scan.h"
#include "program_options.h"

namespace xt::frameprogram {

// Each user interface asked for of the communication DTM (cards false) or of the module DTMs
// (cards true): its dialog as the frame shows it, closed by its Cancel or Close button; false
// when one could not be opened or its button did not close it.
bool ShowUserInterfaces(xt::frame::FrameHost& host, const Options& o,
                        const std::vector<xt::frame::IoCardInfo>& modules, bool cards);

// Each user interface asked for, named as not opened for `why`: the run ended before it came to
// them.
void ReportUserInterfacesNotShown(const Options& o, const std::string& why);

// The module DTMs' user interfaces asked for, shown once; true when there were none.
class CardUserInterfaces {
public:
    CardUserInterfaces(xt::frame::FrameHost& host, const Options& o, const std::vector<xt::frame::IoCardInfo>& modules)
        : host_(host), o_(o), modules_(modules) {}
    bool Show();

private:
    xt::frame::FrameHost& host_;
    const Options& o_;
    const std::vector<xt::frame::IoCardInfo>& modules_;
    bool shown_ = false;
};

}  // namespace xt::frameprogram
