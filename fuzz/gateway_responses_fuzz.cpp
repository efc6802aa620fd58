// The gateway protocol's reading of the channel's responses (COrvelNexProtocol::Process...),
// which come from another deliverable. The input's bytes are the response text, one character
// each. For every response:
// - a connect or disconnect response either succeeds, with no error text, or fails with one of
//   the protocol's error texts; success comes with S_OK and, for a connect, the reference read;
// - a generic transaction's answer is a text exactly when the call succeeds.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "orvelkestro7300_protocol.h"
#include "test_module_dtm.h"

namespace {

constexpr char16_t kRef[] = u"0F4C1A8E-5B2D-4C3E-9A7F-112233445566";

bool IsErrorText(BSTR text) {
    const std::u16string_view t(text ? text : u"", SysStringLen(text));
    return t == u"Error loading ConnectResponse Xml Document" || t == u"Error: invalid ConnectResponse Document" ||
           t == u"Error: invalid DisconnectResponse document" || t == u"Error: communicationreference does not match" ||
           t.starts_with(u"Error: ");
}

IUnknown* Owner() {
    static const xt::test::TestDtmClasses classes;
    static const CComPtr<IxtFdtBaseDTM> dtm = xt::test::TestDtmClasses::CreateDtm();
    return dtm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text(size, u'\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = data[i];
    const CComBSTR response(static_cast<int>(text.size()), text.data());
    COrvelNexProtocol protocol;
    FUZZ_CHECK(protocol.Init(Owner()), "the protocol binds to the module DTM");

    VARIANT_BOOL success = VARIANT_FALSE;
    CComBSTR reference, error;
    HRESULT hr = protocol.ProcessConnectResponse(response, &reference, &success, &error);
    if (success) {
        FUZZ_CHECK(hr == S_OK && !error, "a connect answer read has no error text");
    } else {
        FUZZ_CHECK(!reference && IsErrorText(error), "a connect answer not read says why");
    }

    success = VARIANT_FALSE;
    error.Empty();
    hr = protocol.ProcessDisconnectResponse(CComVariant(), response, CComBSTR(kRef), &success, &error);
    if (success) {
        FUZZ_CHECK(hr == S_OK && !error, "a disconnect answer read has no error text");
    } else {
        FUZZ_CHECK(IsErrorText(error), "a disconnect answer not read says why");
    }

    CComVariant output;
    hr = protocol.ProcessGenericTransactionResponse(CComVariant(), response, CComBSTR(kRef), &output);
    FUZZ_CHECK(SUCCEEDED(hr) == (output.vt == VT_BSTR), "an answer is a text exactly when it was read");

    protocol.Terminate();  // the protocol lets go of the DTM
    return 0;
}
