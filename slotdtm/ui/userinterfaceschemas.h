// The XML schemas every user interface of SlotDtm loads: those of the function list and function
// call documents its start reads ("" ends the list).
#pragma once

namespace xt::slotdtm {

inline const char* const* UserInterfaceSchemas() {
    static const char* const kSchemas[] = {"FDTDataTypesSchema.xml",      "FDTApplicationIdSchema.xml",
                                           "DTMFunctionsSchema.xml",      "DTMFunctionCallSchema.xml",
                                           "FDTOperationPhaseSchema.xml", ""};
    return kSchemas;
}

}  // namespace xt::slotdtm
