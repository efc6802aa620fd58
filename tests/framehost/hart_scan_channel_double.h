// A HART channel as the frame host's scan sees one: it answers an FDT scan with the documents a
// test gives (each handed to the frame's scan events from a thread of its own, as a channel's
// request thread does), and serves the device list, the address change and the child list of
// IHartCommChannel from what the test sets (a change may wait for the channel's stop).
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "channel_double_parts.h"
#include "framehost/frame.h"
#include "framehost/no_late_binding.h"
#include "platform/com_object.h"
#include "platform/pumping_wait.h"
#include "slotdtm_interfaces.h"
#include "wait_bound.h"
#include "xtfdt_fdt_channel.h"

namespace xt::test {
using xt::slotdtm::IHartCommChannel;
using xt::slotdtm::IID_IHartCommChannel;

struct ListedDevice {
    BYTE pollAddress = 0;
    std::u16string tag;
};

struct ListedChild {
    std::u16string systemTag;
    std::u16string tag;
    BYTE address = 0;
    HRESULT result = S_OK;  // E_UNEXPECTED: no address 0 to 63
};

class HartScanChannelDouble
    : public WithoutSequences<xt::frame::NoLateBinding<
          xt::ComClass<xt::Dual<IFdtCommunication>, xt::Dual<IFdtChannelScan>, xt::Dual<IHartCommChannel>>>> {
public:
    ~HartScanChannelDouble() override {
        Join();
        CloseHandle(stop_);
        CloseHandle(waiting_);
        CloseHandle(scanning_);
    }

    xt::frame::FrameHandler* frame = nullptr;
    std::vector<std::u16string> answers;  // given in order to a scan
    std::vector<ListedDevice> devices;
    std::vector<ListedChild> children;
    HRESULT changeResult = S_OK;

    std::vector<std::u16string> Requests() const {
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    // The invoke ids of the scans started, and of those cancelled, in order.
    std::vector<std::u16string> Started() const {
        std::lock_guard<std::mutex> hold(lock_);
        return started_;
    }
    std::vector<std::u16string> Cancelled() const {
        std::lock_guard<std::mutex> hold(lock_);
        return cancelled_;
    }
    std::vector<std::pair<BYTE, BYTE>> Changes() const {
        std::lock_guard<std::mutex> hold(lock_);
        return changes_;
    }
    void Join() { answers_.Join(); }

    // IFdtChannelScan
    HRESULT StartScan(BSTR invokeId, BSTR request, VARIANT_BOOL* started) override {
        std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(xt::frame::Text(request));
        started_.push_back(xt::frame::Text(invokeId));
        answers_.Later([this, id = xt::frame::Text(invokeId), documents = answers] {
            for (const std::u16string& document : documents) {
                VARIANT_BOOL result = VARIANT_FALSE;
                frame->Begin({"OnScanResponse", {id, document}, 0, 0}, &result);
            }
        });
        *started = VARIANT_TRUE;
        SetEvent(scanning_);
        return S_OK;
    }
    // Set once a scan has started.
    HANDLE Scanning() const { return scanning_; }
    HRESULT CancelScan(BSTR invokeId, VARIANT_BOOL* cancelled) override {
        std::lock_guard<std::mutex> hold(lock_);
        cancelled_.push_back(xt::frame::Text(invokeId));
        *cancelled = VARIANT_TRUE;
        return S_OK;
    }

    // IHartCommChannel
    HRESULT GetNumberOfDevices(LONG* count) override {
        *count = static_cast<LONG>(devices.size());
        return S_OK;
    }
    HRESULT GetDeviceInfo(LONG device, BYTE* poll, LONG* inUse, BSTR* tag, BSTR* manufacturer, BSTR* typeName,
                          BYTE* type, LONG* id, BYTE* hardware, BYTE* software) override {
        if (device < 0 || device >= static_cast<LONG>(devices.size())) return E_FAIL;
        *poll = devices[device].pollAddress;
        *inUse = 0;
        *tag = xt::frame::NewBstr(devices[device].tag);
        *manufacturer = xt::frame::NewBstr(u"code = 38");
        *typeName = xt::frame::NewBstr(u"code = 0x2605");
        *type = 5;
        *id = 0;
        *hardware = 0;
        *software = 0;
        return S_OK;
    }
    HRESULT StartScan(BYTE) override { return E_NOTIMPL; }
    // Ends the change that waits for it, as the channel's stop does.
    HRESULT StopScan() override {
        SetEvent(stop_);
        return S_OK;
    }
    HRESULT IsScanFinished(LONG*, LONG*) override { return E_NOTIMPL; }
    // With changeWaitsForStop, a change that waits for an answer that never comes: it clears an
    // earlier stop as it begins, as the channel does, tells the test it waits (Waiting) and waits,
    // pumping, until the stop ends it (E_ABORT), or fails at the bound.
    HRESULT ChangeAddress(BYTE from, BYTE to) override {
        {
            std::lock_guard<std::mutex> hold(lock_);
            changes_.emplace_back(from, to);
            if (!changeWaitsForStop) return changeResult;
        }
        ResetEvent(stop_);
        SetEvent(waiting_);
        return xt::PumpingWait(stop_, kWaitBoundMs) == WAIT_OBJECT_0 ? E_ABORT : E_FAIL;
    }
    bool changeWaitsForStop = false;
    // Set once a change waits for its stop.
    HANDLE Waiting() const { return waiting_; }
    HRESULT GetChildDtmCount(ULONG* count) override {
        *count = static_cast<ULONG>(children.size());
        return S_OK;
    }
    HRESULT GetChildDtmInfoByIndex(ULONG index, BSTR* systemTag, BSTR* tag, BYTE* address) override {
        if (index >= children.size()) return E_INVALIDARG;
        *systemTag = xt::frame::NewBstr(children[index].systemTag);
        if (children[index].result != S_OK) return children[index].result;
        *tag = xt::frame::NewBstr(children[index].tag);
        *address = children[index].address;
        return S_OK;
    }
    HRESULT GetChildDtmInfoBySysTag(BSTR, BSTR*, BYTE*) override { return E_NOTIMPL; }
    HRESULT SetDeviceDtmInfo(BSTR, BYTE, BSTR) override { return E_NOTIMPL; }
    HRESULT ChildDtmChanged(BSTR) override { return E_NOTIMPL; }
    HRESULT UpdateChildList() override { return E_NOTIMPL; }
    HRESULT GetChannelName(BSTR*) override { return E_NOTIMPL; }

    // IFdtCommunication: no connections.
    HRESULT Abort(BSTR) override { return E_NOTIMPL; }
    HRESULT ConnectRequest(IFdtCommunicationEvents*, BSTR, BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT DisconnectRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT TransactionRequest(BSTR, BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    mutable std::mutex lock_;
    std::vector<std::u16string> requests_;
    std::vector<std::u16string> started_;
    std::vector<std::u16string> cancelled_;
    std::vector<std::pair<BYTE, BYTE>> changes_;
    HANDLE stop_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE waiting_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE scanning_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    AnswerThreads answers_;  // last: joined before the state its answers read goes
};

}  // namespace xt::test
