// A module DTM with its function container (the module's function table or a test's own), its
// schema cache filled from the source tree's schema folder, and helpers for function-table rows,
// function lists and the DTM's IxtFdtActiveXContainer.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "dtm_test_fixture.h"
#include "fdt_document.h"
#include "platform/registry.h"
#include "test_user_interface.h"
#include "variant_text.h"

namespace xt::test {

// A function-table row: enabled, for every user level and operation phase, with empty texts
// where the test sets none.
inline TestFunctionInfo Row(int kind, int id, const char* label, BYTE flags = FUNC_ENABLED) {
    TestFunctionInfo r{};
    r.m_nFuncType = kind;
    r.m_nFunctionId = id;
    r.m_strName = label;
    r.m_strLabel = label;
    r.m_strHelp = "";
    r.m_strIconName = "";
    r.m_byFlags = flags;
    r.m_dwMinUserLevel = 1;
    r.m_dwOperationPhases = 0xFFFFFFFF;
    r.m_strActiveXProgID = "";
    r.m_strDocument = "";
    r.m_strProgram = "";
    r.m_strMimeType = "";
    return r;
}

// The function call document of a function id, as a frame or a user interface holds it.
inline std::u16string CallOf(int functionId) {
    const std::string id = std::to_string(functionId);
    return u"<?xml version=\"1.0\"?><FDT xmlns=\"x-schema:DTMFunctionCallSchema.xml\" "
           u"xmlns:func=\"x-schema:DTMFunctionsSchema.xml\" xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\" "
           u"xmlns:ops=\"x-schema:FDTOperationPhaseSchema.xml\"><FDTFunctionCall func:functionId=\"" +
           std::u16string(id.begin(), id.end()) + u"\"/></FDT>";
}

// The elements of a function list in order, as "Functions", "Function 101", "/Functions",
// "StandardFunction 1", "Document" ... (the closing tags of groups only).
inline std::vector<std::string> ElementsOf(const std::string& list) {
    static const std::regex element("<(/?)(Functions|Function|StandardFunctions|StandardFunction|Document)(?=[\\s>])([^>]*)>");
    static const std::regex id("functionId=\"(-?\\d+)\"");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(list.begin(), list.end(), element); it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[1].str() + (*it)[2].str();
        if (name == "/Function" || name == "/StandardFunction" || name == "/Document") continue;
        std::smatch number;
        const std::string attributes = (*it)[3].str();
        if (std::regex_search(attributes, number, id)) name += " " + number[1].str();
        out.push_back(name);
    }
    return out;
}

class FunctionContainerTest : public DtmTest {
protected:
    void SetUp() override {
        CTestModuleDtm::UseFunctionTable(Table());
        DtmTest::SetUp();
        CTestModuleDtm::UseFunctionTable();
        ASSERT_EQ(S_OK, Dtm().InitializeSchemaCache(CComBSTR(XT_SCHEMA_DIR)));
    }
    // The function table of the test's DTM: empty for the module DTM's.
    virtual std::vector<TestFunctionInfo> Table() { return {}; }

    // The function list fragment as the frame would get it.
    std::string FunctionList() {
        CComBSTR list;
        EXPECT_EQ(S_OK, Dtm().GetActiveXFunctionList(&list));
        return Utf8(list);
    }
    // The fragment in a root that declares its prefixes, parsed without schemas.
    CComPtr<IXMLDOMDocument2> ParsedList() {
        return LoadFdtDocument("<FDT xmlns:fdt=\"x-schema:FDTDataTypesSchema.xml\" "
                               "xmlns:appId=\"x-schema:FDTApplicationIdSchema.xml\">" +
                               FunctionList() + "</FDT>");
    }
    HRESULT Message(DWORD id, const VARIANT& data = CComVariant()) {
        CComPtr<IxtFdtDtmEvents> events;
        dtm_->QueryInterface(IID_IxtFdtDtmEvents, reinterpret_cast<void**>(&events));
        return events->DtmMessage(CComVariant(id, VT_UI4), data);
    }
    DWORD RegisteredCount() {
        DWORD count = 99;
        EXPECT_EQ(S_OK, Dtm().GetRegisteredActiveXCount(&count));
        return count;
    }
    DWORD OpenCount() {
        DWORD count = 99;
        EXPECT_EQ(S_OK, Dtm().GetDynActiveXCount(&count));
        return count;
    }
    // Writes a value below HKEY_LOCAL_MACHINE (the test's registry).
    static void SetRegistryValue(const std::string& key, const char* name, DWORD type, const void* data, DWORD size) {
        HKEY h = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &h, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(h, name, 0, type, static_cast<const BYTE*>(data), size));
        RegCloseKey(h);
    }
    static void SetRegistryText(const std::string& key, const char* name, const std::string& text) {
        SetRegistryValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
    static void SetRegistryNumber(const std::string& key, const char* name, DWORD value) {
        SetRegistryValue(key, name, REG_DWORD, &value, sizeof(value));
    }
};

}  // namespace xt::test
