// The step of a session start that runs now, as the communication DTM keeps it in its parameter
// "Session start step" (PAR_ID_SessionStartStep): a frame reads it to tell a person what the DTM
// waits for while it goes online, each step with a bound of its own.
#pragma once

#include "platform/types.h"

namespace xt::busdtm {

enum class SessionStartStep : BYTE {
    None = 0,            // no start runs
    SessionRequest = 1,  // the connect, the session request and the gateway's identity
    CardRead = 2,        // the I/O card read (command 128)
    MasterModeWrite = 3  // the master mode write (command 87)
};

}  // namespace xt::busdtm
