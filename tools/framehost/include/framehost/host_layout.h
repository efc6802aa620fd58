// Where the frame host finds what it runs with: the DTM libraries, the schema folder and the
// DTMs' translation folders of the tree the program belongs to. An installed tree is found from
// the program's own place (bin/ beside lib/ and share/kestro7300-dtms/), so it works wherever it
// was installed or moved to; a program of the build tree uses the build's libraries and the
// sources' data folders.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framehost/host_registry.h"

namespace xt::frame {

struct HostLayout {
    bool installed = false;
    std::vector<std::string> libraries;  // libBusDTM.so, libSlotDtm.so, libLinkAgent.so
    std::string schemaFolder;
    // Written into a registry of the host's own where the registration left none: an installed
    // library names its own data folder when it is registered, a library of the build tree none.
    std::vector<TranslationFolder> translations;
};

// The layout of the installed tree around `programPath` when there is one, else `buildTree`.
HostLayout LayoutAround(const std::string& programPath, const HostLayout& buildTree);

// The schema folder the registry names for the DTMs (written there by `dtmreg register` of an
// installed library), or nullopt when it names none.
std::optional<std::string> RegisteredSchemaFolder();

}  // namespace xt::frame
