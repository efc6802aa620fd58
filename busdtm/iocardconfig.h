// The controller's I/O cards as command 128 reports them, and the communication DTM's list of
// them with the commands that fill it (command 128) and set the master mode (command 87).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "hartcommands.h"
#include "platform/hresult.h"
#include "platform/types.h"

class COrvelHartServer;

// One I/O card: its id, the gateway module type, and where it sits (unit 0 control unit, 1-6
// expansion units; slot 1-36).
struct IoCard {
    BYTE m_byID = 0xFF;
    BYTE m_byUnit = 0xFF;
    BYTE m_bySlot = 0xFF;
    DWORD m_dwModuleType = 0;
};

// The I/O cards in the order of the command 128 answer.
struct IoCardConfig {
    std::vector<IoCard> m_IO;
};

// The I/O card list the communication DTM searches, with the commands that fill it. Request
// threads look cards up while a refill runs: a refill builds the new list aside and swaps it in
// under the lock, and every reader reads under the same lock, so a lookup sees the old list or
// the new one, never one being built.
class CControllerIoCards {
public:
    // Refills the list from command 128. Without an open session: false, the list unchanged.
    // Otherwise the old list serves lookups while the command runs; the new one replaces it
    // once read, and a failed command or an answer frame shorter than 11 bytes leaves it empty. A
    // command given up on this thread (CHartRequestWanted) leaves the list as it was.
    bool ReadIoCardConfig(COrvelHartServer& server);

    // Command 87 with 1 (primary master) or 0 (secondary master). True when the gateway
    // answered with at least 11 frame bytes echoing the mode sent; the caller reports a failure
    // ("unable to set master mode") and goes on, unless the link was lost with the write.
    static bool WriteMasterMode(COrvelHartServer& server, bool bPrimary);

    // The first card in `byExpansion`/`bySlot`: S_OK with its module type and id; E_INVALIDARG
    // when none (outputs 0 and 255) or an out pointer is null (nothing written).
    HRESULT GetIoCardID(BYTE byExpansion, BYTE bySlot, ULONG* pdwModuleType, BYTE* pbyID) const;

    IoCardConfig Config() const;

    // What was wrong with the last read, in words; empty when it read a whole list. A list that
    // counts more cards than its answer carries is read as far as it goes, and named here.
    std::string LastProblem() const;

private:
    void Replace(std::vector<IoCard> cards, std::string problem);

    mutable std::mutex m_lock;
    IoCardConfig m_config;
    std::string m_lastProblem;  // under m_lock
};
