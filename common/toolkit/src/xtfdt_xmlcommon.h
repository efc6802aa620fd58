// What the XML helper functions share: assertion lines with the texts the log has always shown
// for these checks (the expanded forms of SUCCEEDED, S_OK and the VARIANT_BOOL constants), and
// the scratch document a fragment or text is parsed in.
#pragma once

#include "platform/com_ptr.h"
#include "platform/msxml.h"
#include "xtfdt_tracelog.h"

// A check that writes `text` as its assertion line when it fails, and yields its outcome.
#define XT_ASSERT_AS(expr, text) (static_cast<bool>(expr) ? true : (LogAssertion(__FILE__, __LINE__, text), false))
#define XT_ASSERT_SUCCEEDED(hRes) XT_ASSERT_AS(SUCCEEDED(hRes), "(((HRESULT)(hRes)) >= 0)")
#define XT_ASSERT_S_OK(hRes) XT_ASSERT_AS((hRes) == S_OK, "((HRESULT)0L) == hRes")

namespace xt::xmlfn {

// A new document without schemas, loading synchronously and resolving nothing outside itself.
HRESULT CreateScratchDocument(CComPtr<IXMLDOMDocument2>& doc);

}  // namespace xt::xmlfn
