// The answers a channel gives to a frame's scan (IDtmScanEvents): the gateway channel's document
// read into its result state and hits (module number unit x 100 + slot, module type), and the
// frame's store of every scan's answers by invoke id, which a caller waits on for the last one.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/msxml.h"
#include "platform/types.h"

namespace xt::frame {

struct ModuleHit {
    LONG moduleNumber = 0;  // unit x 100 + slot
    BYTE unit = 0;
    BYTE slot = 0;
    ULONG moduleType = 0;
};

struct ModuleScanAnswer {
    std::string state;  // "provisional", "final" or "error"
    std::u16string busCategory;
    std::vector<ModuleHit> hits;
};

// What every channel's scan answer has besides its identifications, which are of the channel's
// own kind.
struct ScanAnswerHead {
    std::string state;  // "provisional", "final" or "error"
    std::u16string busCategory;
};
// Reads one identification, named "scan identification N" for a reason; the reason it is refused
// for, or an empty text.
using IdentificationReader = std::function<std::string(IXMLDOMNode* identification, const std::string& which)>;
// Reads the head and each identification in order; false with the reason when the text is not
// XML, has no result state of the three, or an identification is refused.
bool ReadScanAnswer(const std::u16string& document, ScanAnswerHead* head, const IdentificationReader& read,
                    std::string* why);
// The text of the attribute the path selects below the node; false when there is none.
bool NodeAttributeText(IXMLDOMNode* node, const char16_t* path, std::u16string* text);

// Reads a gateway channel's scan answer; false with the reason when the text is no such answer
// (not XML, no result state of the three, a hit without a module number of a unit 0 to 6 and a
// slot 1 to 36 in decimal, or without a module type as "0x" and eight hexadecimal digits).
bool ReadModuleScanAnswer(const std::u16string& document, ModuleScanAnswer* answer, std::string* why);

// The answers of the scans a frame started, kept by invoke id in the order they came.
class ScanAnswers {
public:
    void Add(const std::u16string& invokeId, const std::u16string& document);
    std::vector<std::u16string> Of(const std::u16string& invokeId) const;
    // Waits up to timeoutMs for the scan's answer whose result state is not "provisional" (the
    // scan's last); null when none came within the bound or the waits were stopped.
    std::optional<std::u16string> WaitForLast(const std::u16string& invokeId, DWORD timeoutMs) const;
    // Ends every wait for an answer, now and from now on: the run stops.
    void Stop();

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<std::u16string, std::vector<std::u16string>> answers_;
    bool stopped_ = false;
};

// The result state of an answer document of any channel ("" when it has none that can be read).
std::string ScanResultState(const std::u16string& document);

}  // namespace xt::frame
