// The channel container of a DTM that offers communication channels to child DTMs: a base of
// the DTM class. It creates the channel objects from the DTM class's channel table, connects each
// to its DTM, stores and loads them with the DTM's data set, switches their communication on and
// off, passes toolkit messages to them, builds the channel references of the DTM's parameter
// document and exchanges the channels with other instances of the DTM as ChannelCollection XML.
// The channels themselves live in the channel list (xtfdt_channellist.h).
//
// T is the DTM class (built on CxtFDT_BaseDTMImpl), pClsid its class id. Required of T:
//   static std::span<const ChannelTableRecord> GetChannelTable();   its channels, in order
// and, from the DTM base: GetDTMState, GetCurLanguageId, GetSystemTag, GetControllingUnknown,
// SetStorageState, GetFrameContainer, GetFdtFrameVersion.
// T may hide EnableCommunication. T must not declare Broadcast(VARIANT, VARIANT): that would
// replace both the DTM's broadcast and this container's with one.
//
// Threads: the frame's calls and the DTM thread's jobs come in on their own threads. The list
// guards itself; the container keeps no other state than the transient flag, which is atomic.
#pragma once

#include <atomic>
#include <map>
#include <span>
#include <vector>

#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "platform/persist.h"
#include "xtfdt_channelinterfaces.h"
#include "xtfdt_channellist.h"
#include "xtfdt_defines.h"
#include "xtfdt_dtminterfaces.h"
#include "xtfdt_fdt.h"
#include "xtfdt_fdt_dtm.h"
#include "xtfdt_functions_guid.h"
#include "xtfdt_functions_text.h"
#include "xtfdt_parameterinterfaces.h"
#include "xtfdt_sizemeasure.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_xmlfunctions.h"

// Channel status word (IxtFdtChannelManagement::GetChannelStatus).
inline constexpr DWORD CHST_EXISTS = 0x1;       // the name is in the channel list
inline constexpr DWORD CHST_HASCHILDREN = 0x2;  // the frame's topology shows child DTMs below it

namespace xt::channels {
// Texts of the channel collection, the channel references and the module topology.
inline constexpr const char16_t* kCollectionStart = u"<ChannelCollection> ";
inline constexpr const char16_t* kCollectionEnd = u"</ChannelCollection> ";
inline constexpr const char16_t* kChannelElement = u"<Channel name =\"%s\" clsid =\"%s\"> \r\n\t%s </Channel> ";
inline constexpr const char16_t* kReferences = u"<fdt:ChannelReferences> %s </fdt:ChannelReferences>";
inline constexpr const char16_t* kReference = u"<fdt:ChannelReference idref = \"%s\" />";
inline constexpr const char16_t* kReferenceWithInfo = u"<fdt:ChannelReference idref = \"%s\" >%s</fdt:ChannelReference>";
inline constexpr const char16_t* kModuleStart =
    u"\t<InternalChannel fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n\t\t<Module moduleId=\"%d\" "
    u"moduleTypeId=\"%d\" slot=\"%d\" configurationData=\"%s\">\n\t\t\t<fdt:VersionInformation\n\t\t\t  "
    u"name=\"%s\"\n\t\t\t/>\n\t\t\t\t<fdt:ChannelReferences>\n%s\n";
inline constexpr const char16_t* kModuleEnd =
    u"\t\t\t\t</fdt:ChannelReferences>\n\t\t</Module>\n\t</InternalChannel>\n";
inline constexpr const char16_t* kTopology =
    u"\t<InternalTopology fdt:readAccess=\"1\" fdt:writeAccess=\"0\">\n%s\n\t</InternalTopology>\n";
inline constexpr const char16_t* kParametersProlog = u"<?xml version=\"1.0\"?> \r\n";
inline constexpr const char16_t* kChildNodesPath = u"FDT/DtmChildList/DtmSystemTagList/*";

template <class I>
CComPtr<I> Ask(IUnknown* pUnk) {
    CComPtr<I> sp;
    if (pUnk) pUnk->QueryInterface(I::iid, reinterpret_cast<void**>(&sp));
    return sp;
}
}  // namespace xt::channels

template <class T, const CLSID* pClsid>
class CxtFDT_ChannelContainerImpl
    : public xt::ComClass<xt::Dual<IDtmChannel>, xt::Dual<IxtFdtChannelContainer4>, xt::Dual<IxtFdtChannelManagement>,
                          xt::Dual<IxtFdtChannelPersist>> {
public:
    // ---- IDtmChannel ----

    // The channel collection, once the DTM runs.
    HRESULT GetChannels(IUnknown** ppChannels) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChannels()");
        if (!XT_ASSERT(ppChannels)) return E_POINTER;
        const EDtmState eDtmState = DtmState();
        if (!XT_CHECK((dsRUNNING == eDtmState) || (dsCONFIGURED == eDtmState) || (dsGOINGOFFLINE == eDtmState) ||
                          (dsONLINE == eDtmState) || (dsGOINGONLINE == eDtmState) || (dsCOMMUNICATIONSET == eDtmState),
                      "(dsRUNNING == eDtmState) || (dsCONFIGURED == eDtmState) || (dsGOINGOFFLINE == eDtmState) || "
                      "(dsONLINE == eDtmState) || (dsGOINGONLINE == eDtmState) || (dsCOMMUNICATIONSET == eDtmState)"))
            return S_FALSE;
        HRESULT hRes = m_ChannelList.GetChannelCollection(ppChannels);
        if (FAILED(hRes)) hRes = m_ChannelList.GetChannelCollectionFromStream(ppChannels);
        return hRes;
    }

    // The plain channel references and the module topology of channels grouped in modules
    // (through ProcessChannelInterface); empty texts where there is nothing.
    virtual HRESULT PrepareXmlChannelModuleRefs(BSTR* pbsChannels, BSTR* pbsModules) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::PrepareXmlChannelModuleRefs()");
        if (!XT_ASSERT(pbsChannels)) return E_POINTER;
        if (!XT_ASSERT(pbsModules)) return E_POINTER;
        *pbsChannels = nullptr;
        *pbsModules = nullptr;
        DWORD dwCount = 0;
        HRESULT hRes = GetChannelCount(&dwCount);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (dwCount == 0) return S_OK;
        CComBSTR bsPlain;
        std::map<LONG, CComBSTR> modules;  // blocks by module index, in ascending order
        for (LONG i = 0; i < static_cast<LONG>(dwCount); ++i) {
            CComBSTR bsName;
            CLSID clsid{};
            hRes = m_ChannelList.ChannelInfoAt(i, &bsName, &clsid);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            CComPtr<IUnknown> spUnk = ChannelObject(i);
            if (!spUnk) continue;
            LONG lModule = -1;
            CComPtr<ProcessChannelInterface> spProcChannel = xt::channels::Ask<ProcessChannelInterface>(spUnk);
            if (XT_ASSERT(spProcChannel)) spProcChannel->GetModuleIndex(&lModule);
            CComBSTR bsReference;
            hRes = ChannelReference(i, bsName, &bsReference);
            if (FAILED(hRes)) return hRes;
            if (lModule < 0) {
                hRes = bsPlain.AppendBSTR(bsReference);
                if (!XT_CHECK(SUCCEEDED(hRes), "bsChannels.AppendBSTR(bsTemp)")) return hRes;
            } else if (auto found = modules.find(lModule); found != modules.end()) {
                hRes = found->second.AppendBSTR(bsReference);
                if (!XT_CHECK(SUCCEEDED(hRes), "bsModuleDef.Append(bsTemp)")) return hRes;
            } else {
                CComBSTR bsModule;
                hRes = FormatFdtBSTR(&bsModule, xt::channels::kModuleStart, static_cast<int>(lModule), 0,
                                     static_cast<int>(lModule), u"", u"", bsReference.m_str);
                if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
                modules.emplace(lModule, std::move(bsModule));
            }
        }
        CComBSTR bsChannels(u"");
        if (bsPlain.Length() > 0) {
            hRes = FormatFdtBSTR(&bsChannels, xt::channels::kReferences, bsPlain.m_str);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        }
        CComBSTR bsTopology(u"");
        if (!modules.empty()) {
            CComBSTR bsModules;
            for (const auto& [index, block] : modules) {
                hRes = bsModules.AppendBSTR(block);
                if (!XT_CHECK(SUCCEEDED(hRes), "bsModules.AppendBSTR(vecModuleChannels[l])")) return hRes;
                hRes = bsModules.Append(xt::channels::kModuleEnd);
                if (!XT_CHECK(SUCCEEDED(hRes), "bsModules.AppendBSTR(bsModuleEnd)")) return hRes;
            }
            hRes = FormatFdtBSTR(&bsTopology, xt::channels::kTopology, bsModules.m_str);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        }
        *pbsChannels = bsChannels.Detach();
        *pbsModules = bsTopology.Detach();
        return S_OK;
    }

    // The status word of a channel (CHST_*): whether it is listed and has child DTMs.
    virtual HRESULT GetChannelStatus(BSTR bsName, DWORD* pdwChannelStatus) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChannelStatus()");
        if (!XT_CHECK(pdwChannelStatus, "0 != pdwChannelStatus")) return E_POINTER;
        *pdwChannelStatus = 0;
        if (m_ChannelList.IndexOf(bsName) < 0) return S_OK;
        *pdwChannelStatus |= CHST_EXISTS;
        DWORD dwChildCount = 0;
        const HRESULT hRes = GetChildDtmCountOfChannel(bsName, &dwChildCount);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (dwChildCount > 0) *pdwChannelStatus |= CHST_HASCHILDREN;
        return S_OK;
    }

    virtual HRESULT GetChannelCount(DWORD* pdwChannels) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChannelCount()");
        if (!XT_CHECK(pdwChannels, "0 != pdwChannels")) return E_POINTER;
        const HRESULT hRes = m_ChannelList.GetCount(pdwChannels);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }

    // ---- IxtFdtChannelContainer4 ----

    HRESULT DisableCommunication(VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::DisableCommunication()");
        if (!XT_CHECK(pvbSuccess, "pvbSuccess != 0")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        const HRESULT hRes = EndChannelCommunication(pvbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }

    // Connects every listed channel to the DTM; a loaded data set's channels then fill in their
    // child DTMs' tags from the frame's topology.
    HRESULT CreateChannels(VARIANT_BOOL* pvSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::CreateChannels()");
        if (!XT_CHECK(pvSuccess, "pvSuccess != 0")) return E_POINTER;
        *pvSuccess = VARIANT_FALSE;
        const LONG lCount = ChannelCount();
        for (LONG i = 0; i < lCount; ++i) {
            CComPtr<IUnknown> spUnk = ChannelObject(i);
            CComBSTR bsName, bsProcChannelName;
            CLSID clsid{};
            DWORD dwProcChannelValue = 0;
            HRESULT hR = spUnk ? m_ChannelList.ChannelInfoAt(i, &bsName, &clsid) : E_FAIL;
            if (SUCCEEDED(hR)) hR = m_ChannelList.ProcChannelAt(i, &bsProcChannelName, &dwProcChannelValue);
            VARIANT_BOOL vbInit = VARIANT_FALSE;
            if (SUCCEEDED(hR)) {
                hR = (bsProcChannelName.Length() > 0 || dwProcChannelValue != 0)
                         ? InitChannel(spUnk, bsName, bsProcChannelName, static_cast<LONG>(dwProcChannelValue), &vbInit)
                         : InitChannel(spUnk, bsName, &vbInit);
            }
            if (!XT_CHECK(SUCCEEDED(hR), "(((HRESULT)(hR)) >= 0)")) continue;
            XT_CHECK(VARIANT_FALSE != vbInit, "((VARIANT_BOOL)0) != vbInit");
        }
        if (DtmState() == dsEXISTINGCREATED)
            Broadcast(CComVariant(static_cast<int>(XTFDT_MSG_INIT_CHILD_TAGS)), CComVariant());
        *pvSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // Switches on every channel's communication: S_OK when at least one channel took it.
    HRESULT EnableCommunication() override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::EnableCommunication()");
        CComPtr<IUnknown> spUnk;
        const HRESULT hRes = GetChannels(&spUnk);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComPtr<IChannelCollection> spChannels = xt::channels::Ask<IChannelCollection>(spUnk);
        if (!XT_ASSERT(spChannels)) return E_UNEXPECTED;
        LONG lCount = 0;
        spChannels->get_Count(&lCount);
        HRESULT hResult = E_FAIL;
        for (LONG i = 1; i <= lCount; ++i) {
            CComVariant vIndex(static_cast<int>(i));
            CComPtr<IUnknown> spItem;
            if (FAILED(spChannels->Item(&vIndex, &spItem)) || !spItem) continue;
            CComPtr<IxtFdtBaseChannel> spChannel = xt::channels::Ask<IxtFdtBaseChannel>(spItem);
            if (!XT_ASSERT(spChannel)) break;
            if (SUCCEEDED(spChannel->EnableCommunication())) {
                spChannel->PostChannelMessage(CComVariant(XTFDT_MSG_COMMUNICATION_ENABLED, VT_UI4), CComVariant());
                hResult = S_OK;
            }
        }
        return hResult;
    }

    // Ends every channel's communication and drops the channels; keeps them all when one refuses.
    HRESULT ReleaseChannels(VARIANT_BOOL* pvSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::ReleaseChannels()");
        if (!XT_CHECK(pvSuccess, "pvSuccess != 0")) return E_POINTER;
        *pvSuccess = VARIANT_FALSE;
        const HRESULT hRes = EndChannelCommunication(pvSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        m_ChannelList.ReleaseCollection();
        return S_OK;
    }

    // Passes a toolkit message to every channel at once; always S_OK.
    HRESULT Broadcast(VARIANT vMessageId, VARIANT vData) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::Broadcast()");
        const LONG lCount = ChannelCount();
        for (LONG i = 0; i < lCount; ++i) {
            CComPtr<IxtFdtBaseChannel> spChannel = BaseChannel(i);
            if (spChannel) spChannel->ChannelMessage(vMessageId, vData);
        }
        return S_OK;
    }

    HRESULT GetChannel(VARIANT* pvChannel, IUnknown** ppUnk) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChannel()");
        if (!XT_ASSERT(ppUnk)) return E_POINTER;
        *ppUnk = nullptr;
        CComPtr<IUnknown> spChannelCollection;
        HRESULT hRes = m_ChannelList.GetChannelCollection(&spChannelCollection);
        if (FAILED(hRes)) hRes = m_ChannelList.GetChannelCollectionFromStream(&spChannelCollection);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_ASSERT(spChannelCollection)) return E_FAIL;
        CComPtr<IChannelCollectionManagement> spChannels =
            xt::channels::Ask<IChannelCollectionManagement>(spChannelCollection);
        if (!XT_ASSERT(spChannels)) return E_FAIL;
        CComPtr<IUnknown> spChannel;
        hRes = spChannels->Lookup(pvChannel, &spChannel);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_ASSERT(spChannel)) return E_FAIL;
        hRes = spChannel->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(ppUnk));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_ASSERT(*ppUnk)) return E_FAIL;
        return S_OK;
    }

    // The channels of a new data set: one per record of the DTM class's channel table.
    HRESULT InitNewChannelContainer(VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::InitNewChannelContainer()");
        if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        HRESULT hRes = m_ChannelList.Create();
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        for (const ChannelTableRecord& record : T::GetChannelTable()) {
            VARIANT_BOOL vbSuccess = VARIANT_FALSE;
            hRes = m_ChannelList.Insert(record.pszName, record.clsid, record.pszProcChannelName,
                                        record.dwProcChannelValue, record.pszInfoString, &vbSuccess);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) continue;
            XT_CHECK(VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess");
        }
        ForEachPersistentChannel(m_ChannelList, false, [](IPersistStreamInit* pPersist) { return pPersist->InitNew(); });
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // The channel part of a stored data set: the list, then each channel's own data. Read aside
    // first: a part that does not read whole leaves the channels as they were.
    HRESULT LoadChannelContainer(IUnknown* pStm, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::LoadChannelContainer()");
        if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        CComPtr<IStream> spStm = xt::channels::Ask<IStream>(pStm);
        if (!XT_ASSERT(spStm)) return E_NOINTERFACE;
        CChannelList staged;
        const HRESULT hRes = ReadChannelPart(spStm, staged);
        if (FAILED(hRes)) return hRes;  // the staged channels go with `staged`
        TakeOverChannelPart(staged);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // The list, then each channel's own data. A channel whose data do not save fails the part:
    // what follows in the stream could not be read back. A save that only measures leaves each
    // channel as dirty as it was.
    HRESULT SaveChannelContainer(IUnknown* pStm, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::SaveChannelContainer()");
        if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        CComPtr<IStream> spStm = xt::channels::Ask<IStream>(pStm);
        if (!XT_ASSERT(spStm)) return E_NOINTERFACE;
        HRESULT hRes = m_ChannelList.Save(spStm, pvbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        hRes = ForEachPersistentChannel(m_ChannelList, true,
                                        [&](IPersistStreamInit* pPersist) {
                                            return pPersist->Save(spStm, xt::fdt::SizeMeasure::Running() ? FALSE : TRUE);
                                        });
        if (FAILED(hRes)) {
            *pvbSuccess = VARIANT_FALSE;
            return hRes;
        }
        return S_OK;
    }

    // The fdt:ChannelReferences of the DTM's parameter document; null without channels.
    HRESULT PrepareXmlChannelRefs(BSTR* pbsResult) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::PrepareXmlChannelRefs()");
        if (!XT_ASSERT(pbsResult)) return E_POINTER;
        *pbsResult = nullptr;
        DWORD dwCount = 0;
        HRESULT hRes = GetChannelCount(&dwCount);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (dwCount == 0) return S_OK;
        CComBSTR bsReferences;
        for (LONG i = 0; i < static_cast<LONG>(dwCount); ++i) {
            CComBSTR bsName;
            CLSID clsid{};
            hRes = m_ChannelList.ChannelInfoAt(i, &bsName, &clsid);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            CComBSTR bsReference;
            hRes = ChannelReference(i, bsName, &bsReference);
            if (FAILED(hRes)) return hRes;
            hRes = bsReferences.AppendBSTR(bsReference);
            if (!XT_CHECK(SUCCEEDED(hRes), "bsChannelRefs.AppendBSTR(bsTemp)")) return hRes;
        }
        hRes = FormatFdtBSTR(pbsResult, xt::channels::kReferences, bsReferences.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }

    // ---- IxtFdtChannelManagement ----

    HRESULT InsertChannel(BSTR bsName, BSTR bsClsid, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::InsertChannel()");
        const HRESULT hRes = InsertChannelBase(bsName, bsClsid, TRUE, pvbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }

    HRESULT RemoveChannel(BSTR bsName, VARIANT_BOOL* pvbSuccess) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::RemoveChannel()");
        const HRESULT hRes = RemoveChannelBase(bsName, TRUE, pvbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }

    HRESULT GetChannelStatus(BSTR bsName, VARIANT* pvChannelStatus) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChannelStatus()");
        if (!XT_CHECK(pvChannelStatus, "0 != pvChannelStatus")) return E_POINTER;
        DWORD dwChannelStatus = 0;
        const HRESULT hRes = GetChannelStatus(bsName, &dwChannelStatus);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        VariantClear(pvChannelStatus);
        pvChannelStatus->vt = VT_UI4;
        pvChannelStatus->ulVal = dwChannelStatus;
        return S_OK;
    }

    HRESULT GetChannelCount(VARIANT* pvChannels) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChannelCount()");
        if (!XT_CHECK(pvChannels, "0 != pvChannels")) return E_POINTER;
        DWORD dwChannels = 0;
        const HRESULT hRes = GetChannelCount(&dwChannels);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        VariantClear(pvChannels);
        pvChannels->vt = VT_UI4;
        pvChannels->ulVal = dwChannels;
        return S_OK;
    }

    // ---- IxtFdtChannelPersist ----

    // The channel collection while the channels changed since the data set was stored; the text
    // is left as it was otherwise.
    HRESULT PutChannelsToXml(BSTR* pbsChannelXml) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::PutChannelsToXml()");
        if (!XT_CHECK(pbsChannelXml, "pbsChannelXml != 0")) return E_POINTER;
        if (!m_bChannelsTransient.load()) return S_OK;
        CComBSTR bsChannelXml(xt::channels::kCollectionStart);
        const LONG lCount = ChannelCount();
        for (LONG i = 0; i < lCount; ++i) {
            CComBSTR bsName, bsClsid, bsEscapedName;
            CLSID clsid{};
            HRESULT hRes = m_ChannelList.ChannelInfoAt(i, &bsName, &clsid);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) continue;
            hRes = UuidToBSTR(&clsid, &bsClsid);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) continue;
            // Names can come from another instance's document: escaped, they keep the text well formed.
            hRes = Text2XML(bsName, &bsEscapedName);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) continue;
            CComBSTR bsParameters = TransientParameters(i);
            CComBSTR bsChannelEntry;
            hRes = FormatFdtBSTR(&bsChannelEntry, xt::channels::kChannelElement, bsEscapedName.m_str, bsClsid.m_str,
                                 bsParameters.m_str);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) continue;
            hRes = bsChannelXml.AppendBSTR(bsChannelEntry);
            if (!XT_CHECK(SUCCEEDED(hRes), "bsChannelXml.AppendBSTR(bsChannelEntry)")) return hRes;
        }
        const HRESULT hRes = bsChannelXml.Append(xt::channels::kCollectionEnd);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsChannelXml.Append(\"</ChannelCollection> \")")) return hRes;
        *pbsChannelXml = bsChannelXml.Detach();
        return S_OK;
    }

    // Takes over another instance's channels: removes those the text no longer holds (unless
    // child DTMs sit below them), adds the new ones and hands each its PARAMETERS.
    HRESULT GetChannelsFromXml(BSTR bsXml) override {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChannelsFromXml()");
        CComPtr<IXMLDOMDocument2> spDoc;
        VARIANT_BOOL vbLoadSuccess = VARIANT_FALSE;
        HRESULT hRes = xml_LoadDocument(bsXml, &spDoc, &vbLoadSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(vbLoadSuccess == VARIANT_TRUE, "vbLoadSuccess == ((VARIANT_BOOL)-1)")) return E_FAIL;
        const std::vector<ListedChannel> listed = ListedChannels(spDoc);
        // Names and class ids are compared here, not spliced into a selection path, where a
        // quote in a name would change what the path selects.
        std::vector<CComBSTR> gone;
        const LONG lCount = ChannelCount();
        for (LONG i = 0; i < lCount; ++i) {
            CComBSTR bsName, bsClsid;
            CLSID clsid{};
            hRes = m_ChannelList.ChannelInfoAt(i, &bsName, &clsid);
            if (SUCCEEDED(hRes)) hRes = UuidToBSTR(&clsid, &bsClsid);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) continue;
            bool bHeld = false;
            for (const ListedChannel& channel : listed)
                bHeld = bHeld || (channel.bsName == bsName && channel.bsClsid == bsClsid);
            if (!bHeld) gone.push_back(bsName);
        }
        for (const CComBSTR& bsName : gone) {
            VARIANT_BOOL vbRemoved = VARIANT_FALSE;
            XT_CHECK(SUCCEEDED(RemoveChannelBase(bsName, FALSE, &vbRemoved)), kSucceeded);
        }
        for (const ListedChannel& channel : listed) {
            if (!channel.bsName || !channel.bsClsid) continue;
            // The document never chooses which code is loaded: a new channel must be of one of
            // the DTM's own channel classes.
            if (m_ChannelList.IndexOf(channel.bsName) < 0) {
                CLSID clsid{};
                if (FAILED(BSTRToUuid(channel.bsClsid, &clsid))) continue;
                if (!XT_CHECK(m_ChannelList.IsChannelClass(clsid), "IsChannelClass(clsid)")) continue;
            }
            VARIANT_BOOL vbInserted = VARIANT_FALSE;
            if (FAILED(InsertChannelBase(channel.bsName, channel.bsClsid, FALSE, &vbInserted))) continue;
            hRes = HandOverParameters(channel);
            if (FAILED(hRes)) return hRes;
        }
        return S_OK;
    }

    HRESULT SetChannelsTransient(VARIANT_BOOL vbTransient) override {
        m_bChannelsTransient.store(vbTransient != VARIANT_FALSE ? TRUE : FALSE);
        return S_OK;
    }

    // ---- the container's own operations ----

    // The channel part of a stored data set read aside, for a DTM that takes its whole data set
    // over only once all of it was read: the list into `staged` (a new, empty list, which gets a
    // collection and channel objects of its own), then each staged channel's own data. The
    // container's channels are not touched. A channel whose own data do not load fails the part,
    // since everything after it in the stream would be read from the wrong place.
    HRESULT ReadChannelPart(IStream* pStm, CChannelList& staged) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::ReadChannelPart()");
        const HRESULT hRes = m_ChannelList.ReadInto(pStm, staged);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return ForEachPersistentChannel(staged, true, [&](IPersistStreamInit* pPersist) { return pPersist->Load(pStm); });
    }
    // Puts channels read aside in place of the container's.
    void TakeOverChannelPart(CChannelList& staged) { m_ChannelList.TakeOver(staged); }

    HRESULT InitChannel(IUnknown* pUnk, BSTR bsName, VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::InitChannel()");
        if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        if (!XT_CHECK(pUnk, "0 != pUnk")) return E_POINTER;
        if (!XT_CHECK(SysStringLen(bsName) > 0, "0 != SysStringLen(bsName)")) return E_INVALIDARG;
        CComPtr<IxtFdtBaseChannel> spChannel = xt::channels::Ask<IxtFdtBaseChannel>(pUnk);
        if (!spChannel) return S_OK;
        spChannel->SetDtm(Self()->GetControllingUnknown());
        if (CComPtr<IUnknown> spContainer = xt::channels::Ask<IUnknown>(Self()->GetFrameContainer()))
            spChannel->SetContainer(spContainer);
        HRESULT hRes = spChannel->SetChannelId(bsName);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        LONG lLanguageId = 0;
        hRes = Self()->GetCurLanguageId(&lLanguageId);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        hRes = spChannel->ChannelMessage(CComVariant(XTFDT_MSG_SET_LANGUAGE, VT_UI4), CComVariant(static_cast<int>(lLanguageId)));
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // As above, then the process-channel name and value to a channel that takes them.
    HRESULT InitChannel(IUnknown* pUnk, BSTR bsName, BSTR bsProcChannelName, LONG lProcChannelValue,
                        VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::InitChannel()");
        if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        const HRESULT hRes = InitChannel(pUnk, bsName, pvbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(*pvbSuccess, "*pvbSuccess")) return hRes;
        if (bsProcChannelName || lProcChannelValue != 0) {
            if (CComPtr<ProcessChannelInterface> spProcChannel = xt::channels::Ask<ProcessChannelInterface>(pUnk))
                XT_CHECK(SUCCEEDED(spProcChannel->SetProcessChannel(
                             bsProcChannelName, CComVariant(static_cast<DWORD>(lProcChannelValue), VT_UI4))),
                         kSucceeded);
        }
        return S_OK;
    }

    HRESULT InsertChannelBase(BSTR bsName, BSTR bsClsid, BOOL bUpdate, VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::InsertChannelBase()");
        if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        DWORD dwChannelStatus = 0;
        HRESULT hRes = GetChannelStatus(bsName, &dwChannelStatus);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(0 == (dwChannelStatus & CHST_EXISTS), "0 == (dwChannelStatus & CHST_EXISTS)")) return S_FALSE;
        CLSID clsid{};
        hRes = BSTRToUuid(bsClsid, &clsid);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        const EDtmState eDtmState = DtmState();
        if (!XT_CHECK(dsNOTHING != eDtmState && dsUP != eDtmState, "dsNOTHING != eDtmState && dsUP != eDtmState"))
            return E_FAIL;
        VARIANT_BOOL vbSuccess = VARIANT_FALSE;
        hRes = m_ChannelList.Insert(bsName, clsid, &vbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbSuccess, "((VARIANT_BOOL)0) != vbSuccess")) return E_FAIL;
        // Before the DTM runs, CreateChannels initialises the channel with the others.
        if (eDtmState == dsDESTROYED || eDtmState == dsZOMBIE || eDtmState == dsNEWCREATED ||
            eDtmState == dsEXISTINGCREATED || eDtmState == dsNEWENABLED) {
            *pvbSuccess = VARIANT_TRUE;
            return S_OK;
        }
        CComPtr<IUnknown> spUnk;
        hRes = m_ChannelList.ChannelAt(m_ChannelList.IndexOf(bsName), &spUnk);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        VARIANT_BOOL vbInit = VARIANT_FALSE;
        hRes = InitChannel(spUnk, bsName, &vbInit);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_CHECK(VARIANT_FALSE != vbInit, "((VARIANT_BOOL)0) != vbInit")) return S_OK;
        if (bUpdate) {
            XT_CHECK(SUCCEEDED(UpdateParameters()), kSucceeded);
            m_bChannelsTransient.store(TRUE);
        }
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // Removes a listed channel without child DTMs; S_FALSE, nothing removed, for any other.
    HRESULT RemoveChannelBase(BSTR bsName, BOOL bUpdate, VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::RemoveChannelBase()");
        if (!XT_CHECK(pvbSuccess, "0 != pvbSuccess")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        DWORD dwChannelStatus = 0;
        HRESULT hRes = GetChannelStatus(bsName, &dwChannelStatus);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if ((dwChannelStatus & (CHST_EXISTS | CHST_HASCHILDREN)) != CHST_EXISTS) return S_FALSE;
        hRes = m_ChannelList.Remove(bsName, pvbSuccess);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        XT_CHECK(VARIANT_FALSE != *pvbSuccess, "((VARIANT_BOOL)0) != *pvbSuccess");
        if (bUpdate) {
            XT_CHECK(SUCCEEDED(UpdateParameters()), kSucceeded);
            m_bChannelsTransient.store(TRUE);
        }
        return S_OK;
    }

    // The data set becomes transient and the frame is asked to store it.
    HRESULT UpdateParameters() {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::UpdateParameters()");
        const HRESULT hRes = Self()->SetStorageState(1);
        XT_CHECK(SUCCEEDED(hRes), kSucceeded);
        return hRes;
    }

    // Ends every channel's communication; stops at the first channel that fails or refuses.
    HRESULT EndChannelCommunication(VARIANT_BOOL* pvbSuccess) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::EndChannelCommunication()");
        if (!XT_CHECK(pvbSuccess, "vbSuccess != 0")) return E_POINTER;
        *pvbSuccess = VARIANT_FALSE;
        const LONG lCount = ChannelCount();
        for (LONG i = 0; i < lCount; ++i) {
            CComPtr<IxtFdtBaseChannel> spChannel = BaseChannel(i);
            if (!spChannel) continue;
            VARIANT_BOOL vbResult = VARIANT_FALSE;
            const HRESULT hRes = spChannel->EndCommunication(&vbResult);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
            if (!XT_CHECK(VARIANT_FALSE != vbResult, "((VARIANT_BOOL)0) != vbResult")) return E_UNEXPECTED;
        }
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // The number of DTMs the frame's topology shows below a channel (none asked for while the
    // DTM is dsNEWENABLED).
    HRESULT GetChildDtmCountOfChannel(BSTR bsChannelName, DWORD* pdwChildCount) {
        XT_TRACE_FUNCTION("CxtFDT_ChannelContainerImpl::GetChildDtmCountOfChannel()");
        if (!XT_ASSERT(pdwChildCount)) return E_POINTER;
        *pdwChildCount = 0;
        CComPtr<IFdtTopology> spFdtTopology = xt::channels::Ask<IFdtTopology>(Self()->GetFrameContainer());
        if (!XT_ASSERT(spFdtTopology)) return E_POINTER;
        CComBSTR bsSystemTag;
        HRESULT hRes = Self()->GetSystemTag(&bsSystemTag);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComBSTR bsChannelPath(bsSystemTag);
        hRes = bsChannelPath.Append(u"/");
        if (!XT_CHECK(SUCCEEDED(hRes), "bsChannelPath.Append(L\"/\")")) return hRes;
        hRes = bsChannelPath.AppendBSTR(bsChannelName);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsChannelPath.AppendBSTR(bsChannelName)")) return hRes;
        if (DtmState() == dsNEWENABLED) return S_OK;
        CComBSTR bsChildNodes;
        hRes = spFdtTopology->GetChildNodes(bsSystemTag, bsChannelPath, &bsChildNodes);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComPtr<IXMLDOMDocument2> spDoc;
        VARIANT_BOOL vbResult = VARIANT_FALSE;
        hRes = xml_LoadDocument(bsChildNodes, &spDoc, &vbResult);
        if (!XT_CHECK(SUCCEEDED(hRes) && VARIANT_FALSE != vbResult,
                      "(((HRESULT)(hRes)) >= 0) && (((VARIANT_BOOL)0) != vbResult)"))
            return E_FAIL;
        CComPtr<IXMLDOMNodeList> spNodeList;
        hRes = spDoc->selectNodes(CComBSTR(xt::channels::kChildNodesPath), &spNodeList);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        if (!XT_ASSERT(spNodeList)) return E_POINTER;
        LONG lLength = 0;
        hRes = spNodeList->get_length(&lLength);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        *pdwChildCount = static_cast<DWORD>(lLength);
        return S_OK;
    }

protected:
    CxtFDT_ChannelContainerImpl() { m_ChannelList.SetChannelClasses(T::GetChannelTable()); }

    CChannelList m_ChannelList;
    std::atomic<BOOL> m_bChannelsTransient{FALSE};

private:
    static constexpr const char* kSucceeded = xt::fdt::kSucceededText;

    // One Channel element of a ChannelCollection text.
    struct ListedChannel {
        CComBSTR bsName;   // null when the element has no name
        CComBSTR bsClsid;  // null when it has no class id
        CComPtr<IXMLDOMNode> spNode;
    };

    T* Self() { return static_cast<T*>(this); }

    EDtmState DtmState() {
        EDtmState eDtmState = dsNOTHING;
        Self()->GetDTMState(&eDtmState);
        return eDtmState;
    }

    LONG ChannelCount() {
        DWORD dwCount = 0;
        m_ChannelList.GetCount(&dwCount);
        return static_cast<LONG>(dwCount);
    }

    // The object of list entry `index`; null (after an assertion) when there is none.
    CComPtr<IUnknown> ChannelObject(LONG index) {
        CComPtr<IUnknown> spUnk;
        XT_CHECK(SUCCEEDED(m_ChannelList.ChannelAt(index, &spUnk)), kSucceeded);
        return spUnk;
    }
    CComPtr<IxtFdtBaseChannel> BaseChannel(LONG index) {
        CComPtr<IUnknown> spUnk = ChannelObject(index);
        if (!spUnk) return nullptr;
        CComPtr<IxtFdtBaseChannel> spChannel = xt::channels::Ask<IxtFdtBaseChannel>(spUnk);
        XT_ASSERT(spChannel);
        return spChannel;
    }
    // Runs `step` on the IPersistStreamInit of every channel of `list` in list order; a channel
    // without one only writes an assertion line (it has no data in the stream). A failing step
    // writes an assertion line too; with bStopAtFailure it ends the walk with its status (a
    // missing channel object likewise, with E_FAIL), else the walk goes on and S_OK is returned.
    template <class Step>
    HRESULT ForEachPersistentChannel(CChannelList& list, bool bStopAtFailure, Step step) {
        DWORD dwCount = 0;
        list.GetCount(&dwCount);
        for (LONG i = 0; i < static_cast<LONG>(dwCount); ++i) {
            CComPtr<IUnknown> spUnk;
            if (!XT_CHECK(SUCCEEDED(list.ChannelAt(i, &spUnk)), kSucceeded)) {
                if (bStopAtFailure) return E_FAIL;
                continue;
            }
            CComPtr<IPersistStreamInit> spPersist = xt::channels::Ask<IPersistStreamInit>(spUnk);
            if (!XT_ASSERT(spPersist)) continue;
            const HRESULT hRes = step(spPersist.p);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded) && bStopAtFailure) return hRes;
        }
        return S_OK;
    }

    // The reference of list entry `index` named bsName: with the entry's info string as content
    // for an FDT 1.2.1 frame, else the empty element.
    HRESULT ChannelReference(LONG index, BSTR bsName, BSTR* pbsReference) {
        CComBSTR bsEscapedName;
        HRESULT hRes = Text2XML(bsName, &bsEscapedName);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        CComBSTR bsInfoString;
        if (Self()->GetFdtFrameVersion() == vsFDT_1_2_1) {
            hRes = m_ChannelList.InfoStringAt(index, &bsInfoString);
            if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        }
        hRes = bsInfoString.Length() > 0
                   ? FormatFdtBSTR(pbsReference, xt::channels::kReferenceWithInfo, bsEscapedName.m_str, bsInfoString.m_str)
                   : FormatFdtBSTR(pbsReference, xt::channels::kReference, bsEscapedName.m_str);
        if (!XT_CHECK(SUCCEEDED(hRes), kSucceeded)) return hRes;
        return S_OK;
    }

    // A channel's transient parameters for the collection text; a single space when it has none.
    CComBSTR TransientParameters(LONG index) {
        CComBSTR bsParameters;
        CComPtr<IUnknown> spUnk = ChannelObject(index);
        if (auto spImportExport = xt::channels::Ask<IxtFdtParametersImportExport>(spUnk))
            if (FAILED(spImportExport->PutTransientParametersToXml(&bsParameters))) bsParameters.Empty();
        if (bsParameters.Length() == 0) bsParameters = u" ";
        return bsParameters;
    }

    // The Channel elements of a ChannelCollection document, in document order.
    std::vector<ListedChannel> ListedChannels(IXMLDOMDocument2* pDoc) {
        std::vector<ListedChannel> listed;
        CComPtr<IXMLDOMNodeList> spNodes;
        if (FAILED(pDoc->selectNodes(CComBSTR(u"ChannelCollection/Channel"), &spNodes)) || !spNodes) return listed;
        LONG lLength = 0;
        spNodes->get_length(&lLength);
        for (LONG i = 0; i < lLength; ++i) {
            ListedChannel channel;
            if (FAILED(spNodes->get_item(i, &channel.spNode)) || !channel.spNode) continue;
            CComVariant vName, vClsid;
            if (XT_CHECK(SUCCEEDED(xml_GetParam(channel.spNode, CComBSTR(u"@name"), &vName, VT_BSTR)), kSucceeded))
                channel.bsName = vName.bstrVal ? vName.bstrVal : u"";
            if (XT_CHECK(SUCCEEDED(xml_GetParam(channel.spNode, CComBSTR(u"@clsid"), &vClsid, VT_BSTR)), kSucceeded))
                channel.bsClsid = vClsid.bstrVal ? vClsid.bstrVal : u"";
            listed.push_back(std::move(channel));
        }
        return listed;
    }

    // Hands a listed channel the PARAMETERS element of its Channel element, when it has one.
    HRESULT HandOverParameters(const ListedChannel& channel) {
        CComPtr<IUnknown> spUnk;
        if (!XT_CHECK(SUCCEEDED(m_ChannelList.ChannelAt(m_ChannelList.IndexOf(channel.bsName), &spUnk)), kSucceeded))
            return S_OK;
        CComPtr<IXMLDOMNode> spParameters;
        if (!XT_CHECK(SUCCEEDED(channel.spNode->selectSingleNode(CComBSTR(u"PARAMETERS"), &spParameters)), kSucceeded))
            return S_OK;
        CComPtr<IxtFdtParametersImportExport> spImportExport = xt::channels::Ask<IxtFdtParametersImportExport>(spUnk);
        if (!spParameters || !spImportExport) return S_OK;
        CComBSTR bsParamXml(xt::channels::kParametersProlog);
        CComBSTR bsTemp;
        spParameters->get_xml(&bsTemp);
        const HRESULT hRes = bsParamXml.AppendBSTR(bsTemp);
        if (!XT_CHECK(SUCCEEDED(hRes), "bsParamXml.AppendBSTR(bsTemp)")) return hRes;
        XT_CHECK(SUCCEEDED(spImportExport->GetTransientParametersFromXml(bsParamXml)), kSucceeded);
        return S_OK;
    }
};
