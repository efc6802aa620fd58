// The records that carry one HART command from a gateway module's HART channel down to the
// communication DTM, which runs it through the controller, and the field device's answer back.
// They travel packed in a VARIANT array inside a process and as the hex text of that array's
// byte image between deliverables (PackToHexImage / UnpackFromHexImage).
#pragma once

#include <memory>

#include "platform/ccombstr.h"
#include "xtfdt_serialization.h"

enum OrvelNexRecordType : LONG {
    OrvelNex_ctHartCmdReq = 4096,
    OrvelNex_ctHartCmdRsp = 4097,
};

// One HART command. Command 0 without a long frame goes as a short frame to the polling
// address; every other request as a long frame to the five address bytes.
struct COrvelNexHartCmdRequest : CxtVAPacker {
    BYTE m_byChannel = 0;  // the gateway module's HART channel
    DWORD m_dwCommand = 0;
    BYTE m_byPollingAddress = 0;
    BYTE m_byPreambleCount = 0;
    bool m_bLongFrame = false;
    BYTE m_byManufacturerId = 0;
    BYTE m_byDeviceTypeId = 0;
    BYTE m_byAddress1 = 0;
    BYTE m_byAddress2 = 0;
    BYTE m_byAddress3 = 0;
    CComBSTR m_bsData;  // request data bytes as hex text (at most 256); null or empty without data
    bool Serialize() override;
};

// The field device's answer: its HART response frame from the delimiter on, as upper-case hex
// text (long frame: delimiter, 5 address bytes, command, byte count, 2 status bytes, data; short
// frame: delimiter, polling address, command, byte count, 2 status bytes, data).
struct COrvelNexHartCmdResponse : CxtVAPacker {
    BYTE m_byReserved1 = 0;  // sent as 0, not read
    BYTE m_byReserved2 = 0;  // sent as 0, not read
    CComBSTR m_bsResultData;  // must not be empty
    bool Serialize() override;
};

// The request envelope: a type and, for OrvelNex_ctHartCmdReq, the command it owns.
struct COrvelNexRequest : CxtVAPacker {
    // With OrvelNex_ctHartCmdReq a new command record (m_pReq null if memory ran out); any other
    // type gives type 0 and no command.
    explicit COrvelNexRequest(LONG lReqType = 0);
    // Unpacking replaces the command held: a record of another type holds none afterwards.
    bool Serialize() override;

    LONG m_lReqType = 0;
    std::unique_ptr<COrvelNexHartCmdRequest> m_pReq;
};

// The response envelope: a type and, for OrvelNex_ctHartCmdRsp, the answer it owns. A new
// envelope is type 0 without an answer; the sender attaches one and sets the type.
struct COrvelNexResponse : CxtVAPacker {
    bool Serialize() override;

    LONG m_lReqType = 0;
    std::unique_ptr<COrvelNexHartCmdResponse> m_pRsp;
};
