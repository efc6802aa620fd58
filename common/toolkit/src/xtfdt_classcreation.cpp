/*
 * Keeps a table of creator functions under numeric cookies and makes objects through them.
 * Registering a creator hands out the cookie that revoking it later needs, while creation searches
 * the table by class id and calls the creator it finds. One mutex guards both the table and the
 * cookie counter.
 */
#include "xtfdt_classcreation.h"

#include <map>
#include <mutex>

namespace xt::toolkit {
namespace {
struct Registration {
    CLSID clsid;
    ClassCreator create;
};
std::mutex g_lock;
std::map<DWORD, Registration> g_classes;
DWORD g_nextCookie = 1;
}  // namespace

DWORD RegisterClassCreator(REFCLSID clsid, ClassCreator create) {
    if (!create) return 0;
    std::lock_guard<std::mutex> hold(g_lock);
    const DWORD cookie = g_nextCookie++;
    g_classes.emplace(cookie, Registration{clsid, create});
    return cookie;
}

HRESULT RevokeClassCreator(DWORD cookie) {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_classes.erase(cookie) ? S_OK : E_INVALIDARG;
}

HRESULT CreateClassInstance(REFCLSID clsid, REFIID riid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    ClassCreator create = nullptr;
    {
        // The lock covers only the search, so the creator runs unlocked and may itself register or
        // revoke classes without deadlock.
        std::lock_guard<std::mutex> hold(g_lock);
        // The latest registration of a class wins, as with a class registered again.
        for (auto it = g_classes.rbegin(); it != g_classes.rend() && !create; ++it)
            if (it->second.clsid == clsid) create = it->second.create;
    }
    if (!create) return REGDB_E_CLASSNOTREG;
    return create(nullptr, riid, object);
}
}  // namespace xt::toolkit
