/*
 * Implements a device header's display interface by keeping what it is told and giving it back as
 * one line of text. Parameters are added by id first; values and statuses are then stored under
 * that id, and an unknown id is refused. DescribeSelf reads this state and formats each value only
 * at that moment, through ValueText. The selection names a parameter in the list or nothing, so
 * whatever removes parameters must also look after the selection.
 */
#include "framehost/header_stand_in.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/bstr.h"
#include "platform/ccomvariant.h"
#include "platform/codepage.h"
#include "platform/com_object.h"
#include "platform/com_ptr.h"
#include "platform/inplace.h"
#include "platform/ui_test.h"
#include "platform/variant_convert.h"
#include "platform/window.h"
#include "in_place_stand_in.h"
#include "xtfdt_displaycontrolinterfaces.h"
#include "xtfdt_translationinterfaces.h"
#include "xtfdt_valueformat.h"

namespace xt::frame {
namespace {

// Takes the length from the BSTR itself rather than from a terminating null, and reads a null BSTR
// as an empty text, as COM does.
std::string Text(BSTR text) {
    return text ? Utf16ToAnsi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// A value as the header shows it: through the parameter's format where that fits the value
// (the checked formatter refuses any other), else as the value's own text.
std::string ValueText(const VARIANT& value, const std::string& format) {
    char buffer[256];
    bool shown = false;
    switch (value.vt) {
        // A parameter that has been added but not yet given a value shows as nothing.
        case VT_EMPTY: return std::string();
        case VT_BSTR: {
            const std::string text = Text(value.bstrVal);
            // The result can be longer than the text alone, so the buffer leaves room for the
            // format and 1024 characters more. Returning c_str() cuts the unused rest off at the
            // terminating null.
            std::string out(text.size() + format.size() + 1024, '\0');
            if (xt::valfmt::FormatText(out.data(), out.size(), format.c_str(), text.c_str())) return out.c_str();
            return text;
        }
        // Each type reads its own member of the union, with its own sign and width; reading
        // another member would give a wrong number.
        case VT_I1: shown = xt::valfmt::FormatSigned(buffer, sizeof buffer, format.c_str(), value.cVal); break;
        case VT_I2: shown = xt::valfmt::FormatSigned(buffer, sizeof buffer, format.c_str(), value.iVal); break;
        case VT_I4: shown = xt::valfmt::FormatSigned(buffer, sizeof buffer, format.c_str(), value.lVal); break;
        case VT_UI1: shown = xt::valfmt::FormatUnsigned(buffer, sizeof buffer, format.c_str(), value.bVal); break;
        case VT_UI2: shown = xt::valfmt::FormatUnsigned(buffer, sizeof buffer, format.c_str(), value.uiVal); break;
        case VT_UI4: shown = xt::valfmt::FormatUnsigned(buffer, sizeof buffer, format.c_str(), value.ulVal); break;
        case VT_R4: shown = xt::valfmt::FormatReal(buffer, sizeof buffer, format.c_str(), value.fltVal); break;
        case VT_R8: shown = xt::valfmt::FormatReal(buffer, sizeof buffer, format.c_str(), value.dblVal); break;
        default: break;
    }
    if (shown) return buffer;
    CComVariant text;
    // Reached by types without a case above and by numbers whose format was refused: a VT_I4 of 42
    // then shows as "42". A value that has no text form ends as "?".
    if (SUCCEEDED(VariantChangeType(&text, &value, 0, VT_BSTR))) return Text(text.bstrVal);
    return "?";
}

// Two lines of the dialog font high.
class HeaderStandIn
    : public InPlaceStandIn<40, xt::Dual<ParamGroupDisplayInterface>, xt::Dual<IxtFdtTranslationEvent>> {
public:
    // ---- ParamGroupDisplayInterface ----
    HRESULT AttachParameterHandler(IxtFdtParameterHandler4* pHandler, VARIANT_BOOL* pvbSuccess) override {
        if (!pvbSuccess) return E_POINTER;
        // The smart pointer takes a reference to the new handler and drops the one to the old. A
        // null handler therefore detaches, which is answered with VARIANT_FALSE but still S_OK.
        handler_ = pHandler;
        *pvbSuccess = pHandler ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT AddParameter(DWORD dwParId, BSTR bsName, BSTR bsFormat, VARIANT_BOOL* pvbSuccess) override {
        if (!pvbSuccess) return E_POINTER;
        Parameter* known = Find(dwParId);
        // Adding a known id again changes its name and format in place and keeps its position,
        // value and status. A new entry may move the whole vector, so a pointer from Find must not
        // be kept across this call.
        Parameter& parameter = known ? *known : parameters_.emplace_back();
        parameter.id = dwParId;
        parameter.name = Text(bsName);
        parameter.format = Text(bsFormat);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT RemoveParameter(DWORD dwParId) override {
        for (auto it = parameters_.begin(); it != parameters_.end(); ++it) {
            if (it->id != dwParId) continue;
            parameters_.erase(it);
            // Without this, GetSelection would go on returning the id of a parameter that is gone.
            if (selected_ == dwParId) selected_.reset();
            return S_OK;
        }
        // Removing an unknown id is no error: S_FALSE says that nothing was changed.
        return S_FALSE;
    }
    HRESULT RemoveAllParameters() override {
        parameters_.clear();
        selected_.reset();
        return S_OK;
    }
    HRESULT ShowValue(DWORD dwParId, VARIANT vValue) override {
        Parameter* parameter = Find(dwParId);
        if (!parameter) return E_INVALIDARG;
        // VariantCopy frees the value held before and makes a copy of its own, so the caller keeps
        // ownership of its argument.
        return VariantCopy(&parameter->value, &vValue);
    }
    HRESULT ShowStatus(DWORD dwParId, DWORD dwStatus) override {
        Parameter* parameter = Find(dwParId);
        if (!parameter) return E_INVALIDARG;
        parameter->status = dwStatus;
        return S_OK;
    }
    HRESULT ReadValue(DWORD dwParId, VARIANT* pvValue) override {
        if (!pvValue) return E_POINTER;
        Parameter* parameter = Find(dwParId);
        if (!parameter) return E_INVALIDARG;
        // An out parameter may arrive uninitialised, and VariantCopy clears its target first, so
        // it would otherwise try to free whatever the memory happens to hold.
        VariantInit(pvValue);
        return VariantCopy(pvValue, &parameter->value);
    }
    // The owner is only named: the header reports no events, so it holds no reference that
    // would keep its user interface alive.
    HRESULT SetOwner(LONG lControlId, IUnknown* pOwner, VARIANT_BOOL* pvbSuccess) override {
        if (!pvbSuccess) return E_POINTER;
        ownerControl_ = pOwner ? std::optional<LONG>(lControlId) : std::nullopt;
        *pvbSuccess = pOwner ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT SelectParameter(LONG lKind, VARIANT vParId, VARIANT_BOOL* pvbSelected) override {
        if (!pvbSelected) return E_POINTER;
        *pvbSelected = VARIANT_FALSE;
        // Only kind 1 with a listed id typed VT_UI4 is accepted; the same number as VT_I4 is not.
        // A refusal is told through the flag alone and leaves the earlier selection in place.
        if (lKind != 1 || vParId.vt != VT_UI4 || !Find(vParId.ulVal)) return S_OK;
        selected_ = vParId.ulVal;
        *pvbSelected = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetSelection(VARIANT* pvParId) override {
        if (!pvParId) return E_POINTER;
        // With nothing selected the caller gets VT_EMPTY and S_OK, so it must look at the type
        // before using the number.
        VariantInit(pvParId);
        if (selected_) {
            pvParId->vt = VT_UI4;
            pvParId->ulVal = *selected_;
        }
        return S_OK;
    }
    HRESULT ReleaseResources(VARIANT_BOOL* pvbSuccess) override {
        if (!pvbSuccess) return E_POINTER;
        // Drops the reference to the handler, so the header no longer keeps it alive. The language
        // stays, as it belongs to neither the handler nor the parameters.
        handler_.Release();
        ownerControl_.reset();
        parameters_.clear();
        selected_.reset();
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }

    // ---- IxtFdtTranslationEvent ----
    HRESULT OnLanguageChanged(DWORD lcid) override {
        language_ = lcid;
        return S_OK;
    }

    // ---- IXtDescribeSelf ----
    // " header of 6091, language 1033: DeviceName = "Kestro 7300"; DeviceType = "HART 73K-1200G"
    //  (status 0x71) [selected]" (on one line); " header, not attached" before the binding.
    HRESULT DescribeSelf(std::string* text) override {
        if (!text) return E_POINTER;
        *text += " header";
        if (ownerControl_) *text += " of " + std::to_string(*ownerControl_);
        if (!handler_) *text += ", not attached";
        if (language_) *text += ", language " + std::to_string(*language_);
        // A colon leads to the first parameter and semicolons part the rest; with no parameters,
        // neither appears.
        const char* separator = ": ";
        for (const Parameter& parameter : parameters_) {
            *text += separator + parameter.name + " = \"" + ValueText(parameter.value, parameter.format) + "\"";
            // Tests whether a status was ever shown, not its value, so a status of 0 is printed as
            // 0x0.
            if (parameter.status) {
                char status[16];
                std::snprintf(status, sizeof status, "0x%X", static_cast<unsigned>(*parameter.status));
                *text += std::string(" (status ") + status + ")";
            }
            // An empty selection equals no id, not even 0.
            if (selected_ == parameter.id) *text += " [selected]";
            separator = "; ";
        }
        return S_OK;
    }

private:
    struct Parameter {
        DWORD id = 0;
        std::string name;
        std::string format;
        CComVariant value;
        std::optional<DWORD> status;
    };
    // The pointer leads into the vector and holds only until a parameter is added or removed; null
    // means the id is unknown.
    Parameter* Find(DWORD id) {
        for (Parameter& parameter : parameters_)
            if (parameter.id == id) return &parameter;
        return nullptr;
    }

    CComPtr<IxtFdtParameterHandler4> handler_;
    std::optional<LONG> ownerControl_;
    std::optional<DWORD> language_;
    std::vector<Parameter> parameters_;
    std::optional<DWORD> selected_;
};

}  // namespace

// The class is local to this file, so other code creates the header through this function and sees
// it only through its COM interfaces.
HRESULT CreateHeaderStandIn(IUnknown* outer, REFIID riid, void** object) {
    return xt::ComObject<HeaderStandIn>::CreateInstance(outer, riid, object);
}

}  // namespace xt::frame
