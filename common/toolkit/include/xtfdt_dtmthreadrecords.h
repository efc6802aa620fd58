// Records the DTM hands its DTM thread packed into VARIANT arrays.
#pragma once

#include "platform/ccombstr.h"
#include "xtfdt_serialization.h"

// A pending upload or download request.
struct SOnlineParamData : CxtVAPacker {
    CComBSTR m_bsInvokeId;
    CComBSTR m_bsParamPath;
    bool m_bFlag = false;  // packed as false; not read

    bool Serialize() override {
        return SerializeField(m_bsInvokeId) && SerializeField(m_bsParamPath) && SerializeField(m_bFlag);
    }
};

// A read or write request of the frame on its way to the DTM thread: its invoke id and the item
// selection list (read) or item list (write) as the frame passed it.
struct SxtFDT_InstanceDataRequest : CxtVAPacker {
    CComBSTR m_bsInvokeId;
    CComBSTR m_bsRequestDocument;

    bool Serialize() override { return SerializeField(m_bsInvokeId) && SerializeField(m_bsRequestDocument); }
};

// One parameter of the cyclic update and its wanted read interval in milliseconds.
struct SParamUpdateInfo : CxtVAPacker {
    DWORD m_dwParID = 0;
    DWORD m_dwInterval = 0;

    bool Serialize() override { return SerializeField(m_dwParID) && SerializeField(m_dwInterval); }
};
