/*
 * Turns a hexadecimal text into child-DTM records in three steps: the text becomes a byte array,
 * the bytes go into a memory stream, and the stream is read back as a count followed by the
 * records. ReadConverted brings the numeric values to the type the decoder then takes from the
 * VARIANT's union. The caller's vector is emptied first and filled record by record, so on S_FALSE
 * it holds the readable start of the list.
 */
#include "childdtminfos.h"

#include "platform/ccomvariant.h"
#include "platform/com_ptr.h"
#include "platform/variant_convert.h"
#include "platform/memory_stream.h"
#include "platform/safearray.h"
#include "xtfdt_functions_hex.h"
#include "xtfdt_stream_form.h"
#include "xtfdt_defines.h"

namespace xt::busdtm {
namespace {

// One VARIANT of the stream converted to vt; false (with the read that failed logged) otherwise.
bool ReadConverted(IStream* pStm, VARTYPE vt, const char* szConversion, CComVariant* pv) {
    CComVariant vTemp;
    if (!XT_CHECK(SUCCEEDED(xt::fdt::ReadStreamForm(pStm, &vTemp, xt::fdt::kFdtVariantRules)),
                  "vTemp.ReadFromStream(pStm)"))
        return false;
    // The test of vt after the conversion lets the caller read the matching union member, ulVal or
    // lVal, directly.
    return XT_CHECK(SUCCEEDED(VariantChangeType(pv, &vTemp, 0, vt)) && pv->vt == vt, szConversion);
}

}  // namespace

HRESULT DecodeChildDtmInfos(BSTR bsHexText, std::vector<SChildDtmInfo>* pRecords) {
    if (!pRecords) return E_POINTER;
    pRecords->clear();
    if (SysStringLen(bsHexText) == 0) return S_OK;
    // The toolkit's hexadecimal reader refuses an odd length and every character that is no
    // hexadecimal digit: such a text adds no records.
    CComVariant vBytes;
    if (FAILED(HexBstrToByteArray(&vBytes, bsHexText, FALSE)) || vBytes.vt != (VT_ARRAY | VT_UI1)) return E_FAIL;
    BYTE* pData = nullptr;
    if (FAILED(SafeArrayAccessData(vBytes.parray, reinterpret_cast<void**>(&pData)))) return E_FAIL;
    const ULONG cb = vBytes.parray->rgsabound[0].cElements;
    CComPtr<IStream> spStm;
    HRESULT hRes = CreateStreamOnHGlobal(nullptr, TRUE, &spStm);
    if (SUCCEEDED(hRes)) hRes = spStm->Write(pData, cb, nullptr);
    // The array is unlocked before the result of the write is looked at, so a failed write does
    // not leave it locked.
    SafeArrayUnaccessData(vBytes.parray);
    if (FAILED(hRes)) return hRes;
    // Writing left the stream position behind the last byte; without the seek the first read would
    // find no data.
    LARGE_INTEGER start{};
    if (FAILED(hRes = spStm->Seek(start, STREAM_SEEK_SET, nullptr))) return hRes;

    CComVariant vCount;
    if (!ReadConverted(spStm, VT_UI4, "vTemp.ChangeType(VT_UI4)", &vCount)) return S_FALSE;
    // A count larger than the data ends by the failing read: 5 announced and 2 present gives 2
    // records and S_FALSE.
    for (ULONG n = 0; n < vCount.ulVal; ++n) {
        // The entry is local to the pass and is appended after its four fields were read, so no
        // half-filled record reaches the caller.
        SChildDtmInfo sEntry;
        CComVariant vAddress;
        if (!ReadConverted(spStm, VT_I4, "vTemp.ChangeType(VT_I4)", &vAddress)) return S_FALSE;
        sEntry.lAddress = vAddress.lVal;
        if (!XT_CHECK(SUCCEEDED(xt::fdt::ReadStringBlock(spStm, &sEntry.bsSystemTag.m_str)),
                      "m_bsSystemTag.ReadFromStream(pStm)") ||
            !XT_CHECK(SUCCEEDED(xt::fdt::ReadStringBlock(spStm, &sEntry.bsDtmTag.m_str)),
                      "m_bsDtmTag.ReadFromStream(pStm)") ||
            !XT_CHECK(SUCCEEDED(xt::fdt::ReadStringBlock(spStm, &sEntry.bsDevTypeName.m_str)),
                      "m_bsDevTypeName.ReadFromStream(pStm)"))
            return S_FALSE;
        pRecords->push_back(std::move(sEntry));
    }
    return S_OK;
}

}  // namespace xt::busdtm
