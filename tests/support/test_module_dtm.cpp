// The toolkit's containers, communication client and audit trail of the test module DTM, its DTM
// thread and the creators of both classes, compiled once for the tests.
#include "test_module_dtm.h"

template class CxtFDT_ChannelContainerImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
template class CxtFDT_GenericCommClientImpl<xt::test::CTestModuleDtm, &xt::test::CLSID_TestModuleDtm>;
template class CxtFDT_BaseFunctionContainerImpl<xt::test::CTestModuleDtm>;
template class CxtFDT_FunctionContainerImpl<xt::test::CTestModuleDtm>;
template class CxtFDT_AuditTrailImpl<xt::test::CTestModuleDtm>;
template class CxtFDT_DtmThreadImpl<xt::test::CTestDtmThread>;
template HRESULT xt::CreateModuleObject<xt::test::CTestModuleDtm>(IUnknown*, REFIID, void**);
template HRESULT xt::CreateModuleObject<xt::test::CTestDtmThread>(IUnknown*, REFIID, void**);
