// The process's table of modules, shared by the loader and the resource look-ups.
#pragma once

#include <atomic>
#include <string>

#include "platform/module.h"
#include "platform/resources.h"

namespace xt::detail {
struct ModuleRecord {
    std::string path;        // canonical full path
    void* handle = nullptr;  // the loader's handle, once known
    std::atomic<const ResourceTable*> resources{nullptr};
};
// The record behind a handle this process gave out (null module: the program), or null.
ModuleRecord* FindModule(HMODULE module);
}  // namespace xt::detail
