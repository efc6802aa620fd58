// Code with a status result whose work can throw (a record or value copy that runs out of
// memory): nothing may leave a COM method or an operation of the toolkit as an exception, so the
// exception becomes the status, with an assertion line that names where it came from.
#pragma once

#include <new>

#include "platform/hresult.h"
#include "xtfdt_paraminfo.h"
#include "xtfdt_tracelog.h"
#include "xtfdt_variant.h"

namespace xt::fdt {
// Runs body (returning HRESULT); an exception gives its status (E_OUTOFMEMORY for running out of
// memory, E_UNEXPECTED for anything else) after the assertion line `what`.
template <class Body>
HRESULT NoThrow(const char* what, Body&& body) noexcept {
    HRESULT hr = E_UNEXPECTED;
    try {
        return body();
    } catch (const ParInfoCopyError& e) {
        hr = e.Status();
    } catch (const ComException& e) {
        hr = e.Error();
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_UNEXPECTED;
    }
    LogAssertion(__FILE__, __LINE__, what);
    return hr;
}
}  // namespace xt::fdt
