// Several registry changes written to the file at once. While a batch lives, the registry file
// stays locked for other processes and the changes of this process stay in memory (every read
// sees them); the outermost batch's end writes them in one atomic replacement of the file. Made
// for registering a deliverable: some hundred keys and values in one write instead of one each.
#pragma once

#include "platform/types.h"

namespace xt {
class XT_EXPORT RegistryBatch {
public:
    RegistryBatch();
    ~RegistryBatch();  // commits when Commit was not called
    RegistryBatch(const RegistryBatch&) = delete;
    RegistryBatch& operator=(const RegistryBatch&) = delete;

    // Ends the batch: ERROR_SUCCESS, or why the batch could not begin or its changes could not be
    // written (ERROR_CANTWRITE: the changes are lost and the registry reads the file again).
    LONG Commit();

private:
    LONG begun_;
    bool open_;
};
}  // namespace xt
