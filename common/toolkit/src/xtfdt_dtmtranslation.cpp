// The DTM translation part's helper that does not depend on the DTM class.
#include "xtfdt_dtmtranslation.h"

namespace xt::translation {

bool IsPlainFileName(std::u16string_view name) {
    if (name.empty() || name == u"." || name == u"..") return false;
    for (char16_t c : name)
        if (c == u'\\' || c == u'/' || c == u':' || c < 0x20) return false;
    return true;
}

}  // namespace xt::translation
