// The four entry points of a deliverable. Compiled into each deliverable (not into the toolkit
// library), over the class table the deliverable defines in xt::DeliverableDefinition().

#include "xtfdt_module.h"

namespace {
xt::ComModule& Module() {
    static xt::ComModule module(xt::DeliverableDefinition(), xt::ThisModule());
    return module;
}
}  // namespace

extern "C" {
XT_EXPORT HRESULT DllCanUnloadNow() {
    return Module().CanUnloadNow();
}
XT_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
    return Module().GetClassObject(clsid, riid, object);
}
XT_EXPORT HRESULT DllRegisterServer() {
    return Module().RegisterServer();
}
XT_EXPORT HRESULT DllUnregisterServer() {
    return Module().UnregisterServer();
}
}
