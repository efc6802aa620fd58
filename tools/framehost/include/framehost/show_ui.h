// Showing one user interface of a placed DTM to a person who reads text: the frame opens the
// function as it does from the DTM's function list, lets its thread become idle, describes the
// dialog (one line per control) and closes it with its Cancel or Close button as a person would.
#pragma once

#include <string>
#include <vector>

#include "framehost/frame_host.h"

namespace xt::frame {

struct ShownUserInterface {
    bool opened = false;
    std::string why;                 // why it did not open
    std::vector<std::string> lines;  // the dialog's description, one line per control
    std::string closedBy;            // the caption of the button that closed it; empty when none did
};

// Waits up to timeoutMs, the frame thread handling what comes meanwhile, until the user interface
// is no longer open (its DTM has the frame close it on the DTM's own thread); true when it is not.
bool WaitUntilClosed(FrameHost& host, const std::u16string& invokeId, DWORD timeoutMs);

// The frame-thread steps of one function's user interface: open, describe, close by its button.
// A user interface its button did not close is closed by the frame (closedBy stays empty).
// With forTag, the function is opened for that DTM below the DTM, as the DTM's lists open it
// (FrameHost::OpenFunctionFor).
ShownUserInterface ShowUserInterface(FrameHost& host, const std::u16string& systemTag, int functionId,
                                     const std::u16string& forTag = u"");

// From now on the frame hosts the user interfaces DTMs ask it to open, and shows each one a DTM
// opens of its own accord as ShowUserInterface does, through say (a heading, one line per
// control, how it closed), closing it with its Cancel or Close button; the DTM goes on.
void PresentUserInterfacesDtmsOpen(FrameHost& host, HostFrame::Printer say);

}  // namespace xt::frame
