// The toolkit's parameter handler and persistence of the test module DTM, compiled once for the tests.
#include "test_module_dtm.h"

template class CxtFDT_ParameterHandlerImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
template class CxtFDT_PersistXXXImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
