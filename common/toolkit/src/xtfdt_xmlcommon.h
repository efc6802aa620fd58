// What the XML helper functions share: assertion lines with the texts the log has always shown
// for these checks (the expanded forms of SUCCEEDED, S_OK and the VARIANT_BOOL constants), and
// the scratch document a fragment or text is parsed in.
#pragma once

#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xtfdt_defines.h"
#include "xtfdt_tracelog.h"

#define XT_ASSERT_SUCCEEDED(hRes) XT_CHECK(SUCCEEDED(hRes), xt::fdt::kSucceededText)
#define XT_ASSERT_S_OK(hRes) XT_CHECK((hRes) == S_OK, "((HRESULT)0L) == hRes")

namespace xt::xmlfn {

// A new document without schemas, loading synchronously and resolving nothing outside itself.
HRESULT CreateScratchDocument(CComPtr<IXMLDOMDocument2>& doc);

}  // namespace xt::xmlfn
