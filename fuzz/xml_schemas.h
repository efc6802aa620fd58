// The schema folder the system ships, in a cache as the frame's schema cache holds it.
#pragma once

#include <memory>
#include <string>

#include "fuzz_check.h"
#include "platform/xml/schema_cache.h"

namespace xt::fuzz {

inline std::shared_ptr<const xml::SchemaCache> ShippedSchemas() {
    static const char* const kFiles[] = {"FDTDataTypesSchema.xml", "FDTApplicationIdSchema.xml",
                                         "DTMParameterSchema.xml", "DTMInformationSchema.xml",
                                         "DTMStateSchema.xml",     "FDTHARTCommunicationSchema.xml"};
    auto cache = std::make_shared<xml::SchemaCache>();
    for (const char* name : kFiles) {
        const HRESULT hr = cache->add(std::string("x-schema:") + name, std::string(XT_SCHEMA_DIR) + "/" + name);
        FUZZ_CHECK(hr == S_OK, "the shipped schemas load");
    }
    return cache;
}

}  // namespace xt::fuzz
