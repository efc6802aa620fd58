// The connection base stands on its own: a connection class that provides none of the hooks
// compiles, and the base answers each hook by refusing the step.
#include "xtfdt_baseconnectionimpl.h"

#include <gtest/gtest.h>

namespace {

constexpr CLSID CLSID_HooklessConnection = MakeGuid("6B0F2C4E-81D7-4A39-9E25-3C7A1D5B8F60");

class CHooklessConnection : public CxtFDT_BaseConnectionImpl<CHooklessConnection, &CLSID_HooklessConnection> {
public:
    HRESULT BlockingServiceCall(BSTR, VARIANT, VARIANT, VARIANT*, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

CComPtr<xt::ComObject<CHooklessConnection>> NewConnection() {
    xt::ComObject<CHooklessConnection>* created = nullptr;
    EXPECT_EQ(S_OK, xt::ComObject<CHooklessConnection>::CreateInstance(&created));
    CComPtr<xt::ComObject<CHooklessConnection>> connection;
    connection.Attach(created);
    return connection;
}

TEST(ConnectionHooks, AClassWithoutThemGetsTheBasesRefusal) {
    CComPtr<xt::ComObject<CHooklessConnection>> connection = NewConnection();
    ASSERT_TRUE(connection);

    EXPECT_EQ(E_NOTIMPL, connection->InitProtocol(CComBSTR(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8"), nullptr));
    BSTR doc = nullptr;
    EXPECT_EQ(E_NOTIMPL, connection->GetConnectRequestDocFromVariant(CComVariant(), &doc));
    EXPECT_EQ(nullptr, doc);
    CComVariant result;
    EXPECT_EQ(E_NOTIMPL, connection->ProcessConnectionSpecificResponse(CComVariant(), nullptr, &result));
    EXPECT_EQ(VT_EMPTY, result.vt);
}

// Binding runs into the missing protocol hook and fails with its answer: no connection id.
TEST(ConnectionHooks, BindingFailsAtTheMissingProtocolHook) {
    CComPtr<xt::ComObject<CHooklessConnection>> connection = NewConnection();
    ASSERT_TRUE(connection);
    CComPtr<xt::ComObject<CHooklessConnection>> other = NewConnection();
    ASSERT_TRUE(other);
    CComBSTR id;
    EXPECT_EQ(E_NOTIMPL, connection->InitConnection(CComBSTR(u"5198A23F-54CA-48FC-B33C-BA50AF7837C8"),
                                                    other->InnerUnknown(), other->InnerUnknown(),
                                                    CComBSTR(XT_SCHEMA_DIR), &id));
    EXPECT_EQ(nullptr, id);
}

}  // namespace
