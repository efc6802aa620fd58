// CoInitialize and friends: the calling thread's apartment kind.
#include "kernel.h"

using namespace xt::kernel;

// A thread may call this repeatedly as long as it asks for the same kind.
HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    ThreadRecord& self = Self();
    const xt::Apartment kind =
        (coInit & COINIT_APARTMENTTHREADED) ? xt::Apartment::SingleThreaded : xt::Apartment::MultiThreaded;
    Guard g = LockRecord(self);
    // Refused before the count moves, so a failed call must not be paired with CoUninitialize.
    if (self.initCount > 0 && self.apartment != kind) return RPC_E_CHANGED_MODE;
    EnsureQueue(self);
    self.apartment = kind;
    return self.initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    ThreadRecord& self = Self();
    Guard g = LockRecord(self);
    // Testing the count first keeps a surplus call from driving it below zero; the kind lasts
    // until the outermost call is undone.
    if (self.initCount > 0 && --self.initCount == 0) self.apartment = xt::Apartment::None;
}

namespace xt {
Apartment CurrentApartment() {
    ThreadRecord& self = kernel::Self();
    Guard g = LockRecord(self);
    return self.apartment;
}
}  // namespace xt
