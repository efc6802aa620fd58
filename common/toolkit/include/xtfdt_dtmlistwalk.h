// The lists a walk through a DTM's parameter-list tree is inside of, on this thread. The tree
// belongs to a component outside the DTM: lists that name each other as sub-lists would make a
// recursive walk go on until the stack is gone, so a walk enters no list it is already inside of.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/ccomvariant.h"
#include "platform/variant_convert.h"

namespace xt::dtm {
class ListWalkPath {
public:
    // Enters the list of `owner` (the DTM) named by vListId; Entered() is false when the list is
    // already on this thread's path, and then nothing is entered.
    ListWalkPath(const void* owner, const VARIANT& vListId) {
        CComVariant vText;
        if (FAILED(VariantChangeType(&vText, &vListId, 0, VT_BSTR)) || vText.vt != VT_BSTR) {
            m_bEntered = true;  // an id without a text cannot be told apart: the walk decides
            return;
        }
        std::pair<const void*, std::u16string> entry{owner,
                                                     std::u16string(vText.bstrVal, SysStringLen(vText.bstrVal))};
        auto& path = Path();
        if (std::find(path.begin(), path.end(), entry) != path.end()) return;
        path.push_back(std::move(entry));
        m_bEntered = m_bPushed = true;
    }
    ~ListWalkPath() {
        if (m_bPushed) Path().pop_back();
    }
    ListWalkPath(const ListWalkPath&) = delete;
    ListWalkPath& operator=(const ListWalkPath&) = delete;

    bool Entered() const { return m_bEntered; }

private:
    static std::vector<std::pair<const void*, std::u16string>>& Path() {
        thread_local std::vector<std::pair<const void*, std::u16string>> path;
        return path;
    }
    bool m_bEntered = false;
    bool m_bPushed = false;
};
}  // namespace xt::dtm
