/*
 * Keeps a registry batch open for an object's lifetime: the constructor begins it, and Commit, or
 * else the destructor, ends it, each step under the registry's mutex.
 */
#include "platform/registry_batch.h"

#include <mutex>

#include "registry_state.h"

xt::RegistryBatch::RegistryBatch() {
    reg::Registry& registry = reg::Registry::Instance();
    std::lock_guard lock(registry.mutex);
    begun_ = registry.file.BeginBatch();
    open_ = begun_ == ERROR_SUCCESS;
}

xt::RegistryBatch::~RegistryBatch() {
    Commit();
}

LONG xt::RegistryBatch::Commit() {
    // Ends the batch at most once; a failed begin reports its own error here.
    if (!open_) return begun_;
    open_ = false;
    reg::Registry& registry = reg::Registry::Instance();
    std::lock_guard lock(registry.mutex);
    return registry.file.EndBatch();
}
