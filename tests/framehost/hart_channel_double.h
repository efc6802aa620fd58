// A HART channel as the frame host's device DTM sees one: it reads the DTM's connect, data
// exchange and disconnect documents with the toolkit's HART request readers and answers with the
// toolkit's response documents, each answer from a thread of its own (as a channel's request
// threads answer). A test scripts the answer of each command, or holds the answers back.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "channel_double_parts.h"
#include "framehost/frame.h"
#include "framehost/no_late_binding.h"
#include "platform/com_object.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_channel.h"
#include "xtfdt_connectionmgr.h"
#include "xtfdt_hart_requestinfo.h"
#include "xtfdt_hart_responseinfo.h"
#include "xtfdt_xmlfunctions.h"

namespace xt::test {

// A client's connect stores its callback, and each later transaction looks up the script by
// command number, builds its answer document on the calling thread and leaves the delivery to an
// answer thread. That thread calls the client through a reference of its own, so an answer can
// arrive even before the request call returns. The mutex guards the script, the switches, the
// client and the records, and it is never held while a client's event method is called. A
// disconnect or a client's abort drops the stored callback, so a new connect must come before
// further commands can be answered.
struct ScriptedAnswer {
    // Bit 7 chooses how the response carries it: 0x82 goes out as a communication status, 0x00 or
    // 0x05 as a command response code.
    std::uint8_t firstStatus = 0;
    std::uint8_t deviceStatus = 0;
    // Two digits a byte, so "05" is one byte; empty marks the response's communication data as not
    // valid.
    std::u16string data;  // hex text of the data bytes
};

class HartChannelDouble : public WithoutSequences<xt::frame::NoLateBinding<xt::ComClass<xt::Dual<IFdtCommunication>>>> {
public:
    ~HartChannelDouble() override { Join(); }

    // The answer stays for every later send of the command until it is replaced. A command without
    // a script is answered with both status bytes 0 and no data.
    void Script(std::uint8_t command, ScriptedAnswer answer) {
        std::lock_guard<std::mutex> hold(lock_);
        script_[command] = std::move(answer);
    }
    // Holds back transactions only; connects and disconnects are still answered. A held command is
    // not queued, so switching this off later does not answer it.
    void HoldAnswers(bool hold) {
        std::lock_guard<std::mutex> h(lock_);
        hold_ = hold;
    }
    // A disconnect is answered by the connection's abort, as a channel answers it whose command
    // for the connection fails as the disconnect ends it.
    void AbortOnDisconnect() {
        std::lock_guard<std::mutex> h(lock_);
        abortOnDisconnect_ = true;
    }
    // Tells the connected client that its connection is gone.
    void AbortConnection() {
        // The callback is copied under the lock and called outside it, because a client that
        // reacts by calling this channel would need the same non-recursive mutex.
        CComPtr<IFdtCommunicationEvents> client;
        {
            std::lock_guard<std::mutex> hold(lock_);
            client = client_;
        }
        if (client) client->OnAbort(CComBSTR(u"REF-1"));
    }
    // What the toolkit's readers read from the DTM's documents.
    unsigned ConnectedPollAddress() const {
        std::lock_guard<std::mutex> hold(lock_);
        return pollAddress_;
    }
    std::vector<std::pair<unsigned, std::u16string>> Commands() const {
        std::lock_guard<std::mutex> hold(lock_);
        return commands_;
    }
    void Join() { answers_.Join(); }

    // The communication references the client's aborts named.
    std::vector<std::u16string> Aborts() const {
        std::lock_guard<std::mutex> hold(lock_);
        return aborts_;
    }

    // Any reference text is recorded and ends the connection; it is not compared with REF-1. A
    // document that does not parse or lacks the reference gives S_FALSE and leaves the client
    // connected.
    HRESULT Abort(BSTR document) override {
        CComPtr<IXMLDOMDocument2> doc = Load(document);
        CComVariant reference;
        if (!doc || FAILED(xml_GetParam(doc, CComBSTR(u"FDT/Abort/@communicationReference"), &reference, VT_BSTR)) ||
            reference.vt != VT_BSTR)
            return S_FALSE;
        std::lock_guard<std::mutex> hold(lock_);
        aborts_.push_back(xt::frame::Text(reference.bstrVal));
        client_.Release();
        return S_OK;
    }
    // A refusal shows in the result flag, not in the HRESULT: each early return gives S_OK with
    // the flag still false.
    HRESULT ConnectRequest(IFdtCommunicationEvents* callback, BSTR invokeId, BSTR, BSTR document,
                           VARIANT_BOOL* ok) override {
        *ok = VARIANT_FALSE;
        CComPtr<IXMLDOMDocument2> doc = Load(document);
        HARTConnectRequestInfo request;
        CComPtr<baseConnReferenceInfo> connection = new baseConnReferenceInfo;
        if (!doc || FAILED(request.InitializeRequest(invokeId, connection, doc))) return S_OK;
        HARTConnectResponseInfo response;
        response.m_bsCommReference = u"REF-1";
        response.m_bsTag = request.m_bsTag;
        response.m_byPreambleCount = request.m_byPreambleCount;
        response.m_byShortAddress = request.m_byShortAddress;
        CComBSTR answer;
        if (FAILED(response.ExportResponseDocument(&answer.m_str))) return S_OK;
        {
            // The client is stored before the answer is started, so a command sent straight from
            // the connect response already finds it.
            std::lock_guard<std::mutex> hold(lock_);
            client_ = callback;
            pollAddress_ = request.m_byShortAddress;
        }
        // The invoke id is copied because the caller's string need not outlive this call.
        AnswerLater([callback = CComPtr<IFdtCommunicationEvents>(callback), id = CComBSTR(invokeId), answer] {
            callback->OnConnectResponse(id, answer);
        });
        *ok = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT DisconnectRequest(BSTR invokeId, BSTR, VARIANT_BOOL* ok) override {
        CComPtr<IFdtCommunicationEvents> client;
        bool abort = false;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Moves the reference out of the member, so a second disconnect finds no client and is
            // refused.
            client.Attach(client_.Detach());
            abort = abortOnDisconnect_;
        }
        *ok = client ? VARIANT_TRUE : VARIANT_FALSE;
        if (client && abort) AnswerLater([client] { client->OnAbort(CComBSTR(u"REF-1")); });
        else if (client)
            AnswerLater([client, id = CComBSTR(invokeId)] {
                client->OnDisconnectResponse(id, CComBSTR(u"<FDT><DisconnectResponse communicationReference=\"REF-1\"/></FDT>"));
            });
        return S_OK;
    }
    HRESULT TransactionRequest(BSTR invokeId, BSTR document, VARIANT_BOOL* ok) override {
        *ok = VARIANT_FALSE;
        CComPtr<IXMLDOMDocument2> doc = Load(document);
        HARTTransactRequestInfo request;
        CComBSTR reference;
        if (!doc || FAILED(request.InitializeRequest(invokeId, doc, &reference.m_str)) || !request.m_pReqStruct)
            return S_OK;
        const std::uint8_t command = request.m_pReqStruct->m_byCommandNumber;
        ScriptedAnswer scripted;
        CComPtr<IFdtCommunicationEvents> client;
        {
            std::lock_guard<std::mutex> hold(lock_);
            // Recorded before the hold and the client are checked, so a test can wait on the count
            // to know that a command has arrived, even one that gets no answer.
            commands_.emplace_back(command, xt::frame::Text(request.m_pReqStruct->m_bsCommunicationData));
            scripted = script_[command];
            client = client_;
            // Accepted but never answered, which leaves the client waiting until its bound, a stop
            // or an abort.
            if (hold_) {
                *ok = VARIANT_TRUE;
                return S_OK;
            }
        }
        HARTTransactResponseInfo response;
        response.m_bsCommReference = reference;
        response.m_lReqType = HART_ctDataExchangeRsp;
        auto exchange = std::make_unique<SxtFDT_HART_DataExchangeResponse>();
        exchange->m_byCommandNumber = command;
        exchange->m_bValidCommunicationData = !scripted.data.empty();
        exchange->m_bsCommunicationData = scripted.data.c_str();
        exchange->m_sStatus.m_byDeviceStatus = scripted.deviceStatus;
        // Just one of the two valid flags is set, so a reader can tell a communication error from
        // a response code.
        if (scripted.firstStatus & 0x80) {
            exchange->m_sStatus.m_bValidCommunicationStatus = true;
            exchange->m_sStatus.m_byCommunicationStatus = scripted.firstStatus;
        } else {
            exchange->m_sStatus.m_bValidCommandResponse = true;
            exchange->m_sStatus.m_byCommandResponse = scripted.firstStatus;
        }
        response.m_pRespStruct = std::move(exchange);
        CComBSTR answer;
        // Without a connected client the command is refused, though it stays in the record.
        if (!client || FAILED(response.ExportResponseDocument(&answer.m_str))) return S_OK;
        AnswerLater([client, id = CComBSTR(invokeId), answer] { client->OnTransactionResponse(id, answer); });
        *ok = VARIANT_TRUE;
        return S_OK;
    }

private:
    // Gives null both when the load call fails and when it succeeds but the text is not
    // well-formed, so callers need a single check.
    static CComPtr<IXMLDOMDocument2> Load(BSTR text) {
        CComPtr<IXMLDOMDocument2> doc;
        VARIANT_BOOL parsed = VARIANT_FALSE;
        if (FAILED(xml_LoadDocument(text, &doc, &parsed)) || !parsed) return nullptr;
        return doc;
    }
    template <class F>
    void AnswerLater(F answer) {
        answers_.Later(std::move(answer));
    }

    mutable std::mutex lock_;
    std::map<std::uint8_t, ScriptedAnswer> script_;
    bool hold_ = false;
    bool abortOnDisconnect_ = false;
    CComPtr<IFdtCommunicationEvents> client_;
    // Outside the polling addresses 0 to 63, so it shows that no connect has been accepted yet.
    unsigned pollAddress_ = 0xFFFF;
    std::vector<std::pair<unsigned, std::u16string>> commands_;
    std::vector<std::u16string> aborts_;
    AnswerThreads answers_;  // last: joined before the state its answers read goes
};

}  // namespace xt::test
