// Creates the probe deliverable's class through the registry, as a frame creates a DTM's, and
// prints the files its code and the platform's came from: the install test checks that both
// are the moved tree's.
#include <cstdio>

#include "platform/com_creation.h"
#include "platform/com_ptr.h"
#include "platform/module.h"
#include "probe_interface.h"

int main() {
    constexpr CLSID kProbe = MakeGuid("0F0F0F0F-0000-0000-0000-00000000A001");
    CComPtr<IProbe> probe;
    const HRESULT hr =
        CoCreateInstance(kProbe, nullptr, CLSCTX_INPROC_SERVER, IProbe::iid, reinterpret_cast<void**>(&probe));
    if (FAILED(hr) || !probe) {
        std::fprintf(stderr, "probe-client: CoCreateInstance failed with 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    // The object's first word is its table of functions, in the library that serves the class.
    const void* table = *reinterpret_cast<void* const*>(probe.p);
    std::printf("class %s\n", xt::ModulePath(xt::ModuleFromAddress(table)).c_str());
    std::printf("platform %s\n",
                xt::ModulePath(xt::ModuleFromAddress(reinterpret_cast<const void*>(&CoCreateInstance))).c_str());
    return 0;
}
