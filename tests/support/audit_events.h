// The audit-trail events a test frame recorded, read back from their documents: each document
// must parse, and its texts come back unescaped, as the frame reads them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fdt_document.h"
#include "test_frame.h"
#include "variant_text.h"

namespace xt::test {

// One recorded event; a text the document does not hold reads "<none>".
struct FrameAuditEvent {
    std::string systemTag;
    std::string descriptor;
    std::string display;   // of a function event
    std::string name;      // of a variable event
    std::string oldValue;  // ChangedFrom
    std::string newValue;  // ChangedTo
    std::string statusFlag;
    std::string entry;  // of a device status event: "index name descriptor"
    std::string document;
};

inline std::string AuditText(IXMLDOMDocument2* doc, const char* path) {
    CComPtr<IXMLDOMNode> node;
    if (doc->selectSingleNode(B(path), &node) != S_OK || !node) return "<none>";
    CComBSTR text;
    node->get_text(&text);
    return Utf8(text);
}

inline FrameAuditEvent ReadFrameAuditEvent(const FrameCall& call) {
    FrameAuditEvent event;
    event.systemTag = xt::frame::Narrow(call.args.at(0));
    event.document = xt::Utf16ToUtf8(call.args.at(1));
    CComPtr<IXMLDOMDocument2> doc = LoadFdtDocument(event.document);
    if (!doc) return event;
    event.descriptor = AuditText(doc, "FDT/AuditTrailEvent/@fdt:descriptor");
    event.display = AuditText(doc, "FDT/AuditTrailEvent/AuditTrailFunctionEvent/@fdt:display");
    event.name = AuditText(doc, "FDT/AuditTrailEvent/AuditTrailVariableEvent/@fdt:name");
    event.oldValue = AuditText(doc, "FDT/AuditTrailEvent/AuditTrailVariableEvent/ChangedFrom/AuditTrailVariable/@fdt:display");
    event.newValue = AuditText(doc, "FDT/AuditTrailEvent/AuditTrailVariableEvent/ChangedTo/AuditTrailVariable/@fdt:display");
    event.statusFlag = AuditText(doc, "FDT/AuditTrailEvent/AuditTrailDeviceStatusEvent/@fdt:statusFlag");
    const char* entry = "FDT/AuditTrailEvent/AuditTrailDeviceStatusEvent/fdt:StatusInformation/fdt:EnumeratorEntry/@";
    event.entry = AuditText(doc, (std::string(entry) + "index").c_str()) + " " +
                  AuditText(doc, (std::string(entry) + "name").c_str()) + " " +
                  AuditText(doc, (std::string(entry) + "descriptor").c_str());
    return event;
}

// Every event the frame has recorded so far.
inline std::vector<FrameAuditEvent> FrameAuditEvents(const TestFrame& frame) {
    std::vector<FrameAuditEvent> events;
    for (const FrameCall& call : frame.CallsOf("AuditTrailEvent")) events.push_back(ReadFrameAuditEvent(call));
    return events;
}

}  // namespace xt::test
