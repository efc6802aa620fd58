#include "framehost/host_layout.h"

#include <filesystem>

#include "dtmreg.h"

namespace xt::frame {

HostLayout LayoutAround(const std::string& programPath, const HostLayout& buildTree) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path bin = fs::path(programPath).parent_path();
    const fs::path lib = fs::weakly_canonical(bin / XT_BIN_TO_LIB, ec);
    const fs::path data = fs::weakly_canonical(bin / XT_BIN_TO_DATA, ec);
    HostLayout installed;
    installed.installed = true;
    for (const char* name : {"libBusDTM.so", "libSlotDtm.so", "libLinkAgent.so"}) {
        if (!fs::is_regular_file(lib / name, ec)) return buildTree;
        installed.libraries.push_back((lib / name).string());
    }
    if (!fs::is_directory(data / "schemas", ec)) return buildTree;
    installed.schemaFolder = (data / "schemas").string();
    return installed;
}

std::optional<std::string> RegisteredSchemaFolder() { return dtmreg::RegisteredSchemaFolder(); }

}  // namespace xt::frame
