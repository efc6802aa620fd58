/*
 * Turns the XML answers of a scan into checked values and keeps the raw answers until someone asks
 * for them. ReadScanAnswer checks the frame common to all answers and hands each identification to
 * a reader its caller supplies; ReadModuleScanAnswer supplies one for modules, ScanResultState one
 * that accepts anything. ScanAnswers files documents by invoke id under one lock, and its waiter
 * uses ScanResultState to tell an interim answer from the last one. The readers fill their outputs
 * only once the whole document has passed.
 */
#include "framehost/scan_answer.h"

#include <chrono>

#include "framehost/frame.h"
#include "platform/ccombstr.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::frame {
namespace {
constexpr const char16_t* kIdentifications = u"FDT/ScanIdentifications";

// Splits a decimal number into unit (hundreds) and slot (the rest): "312" gives unit 3, slot 12,
// and "5" gives unit 0, slot 5, while "300" is refused for its slot 0. The limit of three digits
// also keeps the sum far from overflowing.
bool ReadModuleNumber(const std::u16string& text, ModuleHit* hit) {
    if (text.empty() || text.size() > 3) return false;
    LONG number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        number = number * 10 + (c - u'0');
    }
    const LONG unit = number / 100, slot = number % 100;
    if (unit > 6 || slot < 1 || slot > 36) return false;
    hit->moduleNumber = number;
    hit->unit = static_cast<BYTE>(unit);
    hit->slot = static_cast<BYTE>(slot);
    return true;
}

// Exactly ten characters leave eight digits after a lower-case "0x", which fill 32 bits without
// losing any: "0x0000001A" gives 26.
bool ReadModuleType(const std::u16string& text, ULONG* type) {
    if (text.size() != 10 || text[0] != u'0' || text[1] != u'x') return false;
    ULONG value = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char16_t c = text[i];
        int digit = -1;
        if (c >= u'0' && c <= u'9') digit = c - u'0';
        else if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
        if (digit < 0) return false;
        value = (value << 4) | static_cast<ULONG>(digit);
    }
    *type = value;
    return true;
}

// Returns false so that a caller can refuse in a single return statement; `why` may be null when
// nobody wants the reason.
bool Refuse(std::string* why, std::string text) {
    if (why) *why = std::move(text);
    return false;
}
}  // namespace

bool NodeAttributeText(IXMLDOMNode* node, const char16_t* path, std::u16string* text) {
    CComPtr<IXMLDOMNode> attribute;
    // A path that matches nothing gives S_FALSE, which FAILED would let through, hence the
    // comparison with S_OK.
    if (node->selectSingleNode(CComBSTR(path), &attribute) != S_OK || !attribute) return false;
    CComBSTR value;
    if (FAILED(attribute->get_text(&value.m_str))) return false;
    *text = Text(value);
    return true;
}

bool ReadScanAnswer(const std::u16string& document, ScanAnswerHead* head, const IdentificationReader& read,
                    std::string* why) {
    CComPtr<IXMLDOMDocument2> doc;
    VARIANT_BOOL parsed = VARIANT_FALSE;
    if (FAILED(xml_LoadDocument(CComBSTR(static_cast<int>(document.size()), document.data()), &doc, &parsed)) ||
        !parsed || !doc)
        return Refuse(why, "the scan answer is no XML document");
    ScanAnswerHead readHead;
    std::u16string state;
    if (!NodeAttributeText(doc, u"FDT/ScanIdentifications/@resultState", &state))
        return Refuse(why, "the scan answer has no result state");
    readHead.state = Narrow(state);
    if (readHead.state != "provisional" && readHead.state != "final" && readHead.state != "error")
        return Refuse(why, "the scan answer's result state \"" + readHead.state +
                               "\" is none of provisional, final, error");
    // The bus category is optional: when it is missing the result is ignored and the field stays
    // empty.
    NodeAttributeText(doc, u"FDT/ScanIdentifications/@fdt:busCategory", &readHead.busCategory);
    CComPtr<IXMLDOMNodeList> list;
    if (FAILED(doc->selectNodes(CComBSTR((std::u16string(kIdentifications) + u"/ScanIdentification").c_str()), &list)) ||
        !list)
        return Refuse(why, "the scan answer's identifications cannot be read");
    LONG count = 0;
    list->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        CComPtr<IXMLDOMNode> node;
        if (FAILED(list->get_item(i, &node)) || !node) return Refuse(why, "a scan identification cannot be read");
        // The reader answers with an empty string to accept; any other text becomes the reason and
        // ends the reading. Numbers in the text count from 1.
        if (std::string refused = read(node, "scan identification " + std::to_string(i + 1)); !refused.empty())
            return Refuse(why, std::move(refused));
    }
    *head = std::move(readHead);
    return true;
}

bool ReadModuleScanAnswer(const std::u16string& document, ModuleScanAnswer* answer, std::string* why) {
    ScanAnswerHead head;
    // Hits are gathered here first, so one bad identification refuses the whole answer and leaves
    // the caller's `answer` as it was.
    std::vector<ModuleHit> hits;
    const auto hit = [&](IXMLDOMNode* node, const std::string& which) -> std::string {
        std::u16string number, type;
        ModuleHit read;
        if (!NodeAttributeText(node, u"IdAddress/@moduleNumber", &number) || !ReadModuleNumber(number, &read))
            return which + " has no module number of a unit 0 to 6 and a slot 1 to 36";
        if (!NodeAttributeText(node, u"IdBusProtocol/@moduleType", &type) || !ReadModuleType(type, &read.moduleType))
            return which + " has no module type written 0x and eight hexadecimal digits";
        hits.push_back(read);
        return {};
    };
    if (!ReadScanAnswer(document, &head, hit, why)) return false;
    *answer = {head.state, head.busCategory, std::move(hits)};
    return true;
}

// Gives an empty string for a document that cannot be read, which WaitForLast therefore does not
// take for provisional.
std::string ScanResultState(const std::u16string& document) {
    // The state alone: the answers of every kind of channel (modules, HART devices) carry it.
    ScanAnswerHead head;
    const auto any = [](IXMLDOMNode*, const std::string&) { return std::string(); };
    return ReadScanAnswer(document, &head, any, nullptr) ? head.state : std::string();
}

void ScanAnswers::Add(const std::u16string& invokeId, const std::u16string& document) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        answers_[invokeId].push_back(document);
    }
    // Notified after the lock is released, so that a woken waiter does not run straight into it.
    changed_.notify_all();
}

std::vector<std::u16string> ScanAnswers::Of(const std::u16string& invokeId) const {
    std::lock_guard<std::mutex> hold(lock_);
    const auto it = answers_.find(invokeId);
    return it == answers_.end() ? std::vector<std::u16string>() : it->second;
}

void ScanAnswers::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopped_ = true;
    }
    changed_.notify_all();
}

// The condition is checked before the first sleep, so an answer already filed is returned at once.
// A stop wins even over a filed answer, and like the time-out it returns none.
std::optional<std::u16string> ScanAnswers::WaitForLast(const std::u16string& invokeId, DWORD timeoutMs) const {
    std::unique_lock<std::mutex> hold(lock_);
    std::optional<std::u16string> last;
    changed_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [&] {
        if (stopped_) return true;
        const auto it = answers_.find(invokeId);
        if (it == answers_.end()) return false;
        for (const std::u16string& document : it->second) {
            // Everything but "provisional" ends the wait: "final", "error" and also a document
            // that cannot be read, so the caller must still check what it gets.
            if (ScanResultState(document) == "provisional") continue;
            last = document;
            return true;
        }
        return false;
    });
    return last;
}

}  // namespace xt::frame
