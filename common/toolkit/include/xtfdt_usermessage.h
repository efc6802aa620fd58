// Message boxes of a DTM and its user interfaces, shown by the frame: the FDT user-message
// document built from the classic message-box arguments (text, title, a type word of buttons,
// icon and default button), and the message-box result of the button the user pressed.
#pragma once

#include "platform/bstr.h"
#include "platform/messagebox.h"
#include "platform/types.h"

// The result of the type word's default button.
int GetUserMessageDefaultCommand(DWORD dwType);
// The result of a button name of the frame's answer ("buttonOk" ... "buttonNo", compared
// exactly); 0 for any other text.
int GetUserMessageResult(BSTR bsButtonName);
// The user-message document; text and title are escaped on the way in.
HRESULT BuildUserMessage(BSTR bsText, BSTR bsTitle, DWORD dwType, BSTR* pbsUserMessage);
