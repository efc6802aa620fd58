// Loads a deliverable by path as a frame does, and reaches its four entry points.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/com_creation.h"
#include "platform/module.h"
#include "temp_registry.h"

namespace xt::test {

// Opens a library and looks up its exported functions by name, so a test can call them without
// going through the registry. A missing library or export is recorded as a test failure, but
// construction carries on. Nothing here unloads the library, so its state can carry over to a
// later test in the same process.
struct Deliverable {
    explicit Deliverable(const char* path) : module(LoadLibraryA(path)) {
        EXPECT_NE(module, nullptr) << path << ": " << xt::LastModuleError();
        canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
        getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
        registerServer = reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllRegisterServer"));
        // Shares the pointer type used for registration, since both functions take no arguments
        // and return an HRESULT.
        unregisterServer =
            reinterpret_cast<LPFNREGISTERSERVER>(GetProcAddress(module, "DllUnregisterServer"));
        EXPECT_TRUE(canUnloadNow && getClassObject && registerServer && unregisterServer) << path;
    }
    std::string Path() const { return xt::ModulePath(module); }

    HMODULE module;
    LPFNCANUNLOADNOW canUnloadNow = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNREGISTERSERVER registerServer = nullptr;
    LPFNREGISTERSERVER unregisterServer = nullptr;
};

inline constexpr const char* kCatalogueKey = "SOFTWARE\\FDT\\DTMCatalogUpdates";

}  // namespace xt::test
