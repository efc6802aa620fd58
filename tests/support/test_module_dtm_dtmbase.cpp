// The toolkit's DTM base of the test module DTM, with its XML handler, frame events and external
// documents, compiled once for the tests.
#include "test_module_dtm.h"

template class CxtFDT_BaseDTMImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm,
                                  &xt::test::CLSID_TestDtmThread>;
template class CxtFDTXMLHandlerImpl<xt::test::CTestModuleDtm>;
template class CxtFDT_FdtEventsImpl<xt::test::CTestModuleDtm>;
template class CxtFDT_ExtDocumentMgr<xt::test::CTestModuleDtm>;
