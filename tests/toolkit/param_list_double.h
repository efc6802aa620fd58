// A parameter-list component of the tests' own, as a DTM class that keeps its parameters in
// named lists would offer it: lists by id with their parameter ids, sub-lists and properties (the
// empty id holds the top-level lists), and a record of the lists and parameter ids it was asked
// to add.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ccomvariant.h"
#include "platform/com_object.h"
#include "platform/safearray.h"
#include "platform/variant_convert.h"
#include "xtfdt_dtminterfaces.h"

namespace xt::test {

// Answers list queries from a map filled through Set, and records AddList and AddParamIDs calls as
// lines of text that Added returns. The two sides do not meet: a list added through the interface
// never shows up in GetListIDs or GetParamIDs. Ids arrive as variants and go through Text and
// Find, and results leave through Answer. One mutex guards both the map and the record.
class ParamListDouble : public xt::ComClass<xt::Dual<ParameterListInterface>> {
public:
    // subLists holds ids only; a sub-list has contents of its own only if Set is also called with
    // its id.
    struct List {
        std::vector<DWORD> params;
        std::vector<std::u16string> subLists;
        std::map<std::u16string, std::u16string> properties;
    };

    void Set(const std::u16string& id, List list) {
        std::lock_guard<std::mutex> hold(lock_);
        lists_[id] = std::move(list);
    }
    // "list <id> below <parent> type=<t> name=<n> path=<p> treegroup_id=<g>" and
    // "params <id> <p1>,<p2>", in the order asked.
    std::vector<std::string> Added() {
        std::lock_guard<std::mutex> hold(lock_);
        return added_;
    }

    HRESULT AddList(VARIANT vListId, VARIANT vParentListId, VARIANT vNames, VARIANT vValues,
                    VARIANT_BOOL* pvbSuccess) override {
        std::string line = "list " + Text(vListId) + " below " + Text(vParentListId);
        // Names and values pair up by index and vNames sets the count, so vValues must hold an
        // array whenever vNames has elements.
        for (std::size_t i = 0; i < Count(vNames); ++i) line += " " + Text(Item(vNames, i)) + "=" + Text(Item(vValues, i));
        std::lock_guard<std::mutex> hold(lock_);
        added_.push_back(line);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT RemoveList(VARIANT, VARIANT_BOOL* pvbSuccess) override {
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    // Says no even for a list given through Set.
    HRESULT ListExists(VARIANT, VARIANT_BOOL* pvbExists, VARIANT_BOOL* pvbSuccess) override {
        *pvbExists = VARIANT_FALSE;
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT GetListIDs(VARIANT vListId, VARIANT* pvIds, VARIANT_BOOL* pvbSuccess) override {
        std::vector<CComVariant> ids;
        for (const std::u16string& id : Find(vListId).subLists) ids.emplace_back(id.c_str());
        return Answer(ids, pvIds, pvbSuccess);
    }
    HRESULT AddParamIDs(VARIANT vListId, VARIANT vIds, VARIANT_BOOL* pvbSuccess) override {
        std::string line = "params " + Text(vListId) + " ";
        // Ids 5 and 7 for list A give "params A 5,7"; with no ids the line ends in the space after
        // the list id.
        for (std::size_t i = 0; i < Count(vIds); ++i) line += (i ? "," : "") + Text(Item(vIds, i));
        std::lock_guard<std::mutex> hold(lock_);
        added_.push_back(line);
        *pvbSuccess = VARIANT_TRUE;
        return S_OK;
    }
    HRESULT RemoveParamIDs(VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetParamIDs(VARIANT vListId, VARIANT* pvIds, VARIANT_BOOL* pvbSuccess) override {
        std::vector<CComVariant> ids;
        for (DWORD id : Find(vListId).params) ids.emplace_back(id, VT_UI4);
        return Answer(ids, pvIds, pvbSuccess);
    }
    HRESULT SetListProperties(VARIANT, VARIANT, VARIANT, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT GetListProperties(VARIANT vListId, VARIANT vNames, VARIANT* pvValues, VARIANT_BOOL* pvbSuccess) override {
        // One copy serves all names, and its map must outlive the iterators used below.
        const List list = Find(vListId);
        std::vector<CComVariant> values;
        for (std::size_t i = 0; i < Count(vNames); ++i) {
            const CComVariant name = Item(vNames, i);
            const auto it = list.properties.find(name.vt == VT_BSTR ? std::u16string(name.bstrVal) : u"");
            // An unknown name yields an empty text rather than being skipped, so values stay
            // aligned with the names asked for.
            values.emplace_back(it == list.properties.end() ? u"" : it->second.c_str());
        }
        return Answer(values, pvValues, pvbSuccess);
    }

    // Numbers become their decimal text, while an empty or unconvertible variant gives "". Each
    // character keeps only its low byte.
    static std::string Text(const VARIANT& v) {
        CComVariant text;
        if (v.vt == VT_EMPTY || FAILED(VariantChangeType(&text, &v, 0, VT_BSTR))) return "";
        std::string out;
        for (UINT i = 0; i < SysStringLen(text.bstrVal); ++i) out.push_back(static_cast<char>(text.bstrVal[i]));
        return out;
    }

private:
    // Returns a copy, so callers can use it after the lock is released. An unknown id gives an
    // empty List, and a VT_EMPTY id finds the entry under the empty id.
    List Find(const VARIANT& vListId) {
        std::u16string id;
        // The unsigned cast keeps U+00E9 as 0x00E9; a signed char would widen to 0xFFE9 and miss
        // the key. Ids must stay within U+00FF to match.
        for (char c : Text(vListId)) id.push_back(static_cast<unsigned char>(c));
        std::lock_guard<std::mutex> hold(lock_);
        const auto it = lists_.find(id);
        return it == lists_.end() ? List{} : it->second;
    }
    // Anything but an array counts as 0, which keeps the loops from calling Item on it.
    static std::size_t Count(const VARIANT& v) {
        return (v.vt & VT_ARRAY) && v.parray ? v.parray->rgsabound[0].cElements : 0;
    }
    static CComVariant Item(const VARIANT& v, std::size_t i) {
        CComVariant item;
        // Counts from the array's own lower bound: with bound 1, i = 0 reads index 1.
        LONG index = v.parray->rgsabound[0].lLbound + static_cast<LONG>(i);
        if (v.vt == (VT_ARRAY | VT_VARIANT)) {
            SafeArrayGetElement(v.parray, &index, &item);
        } else if (v.vt == (VT_ARRAY | VT_BSTR)) {
            BSTR text = nullptr;
            SafeArrayGetElement(v.parray, &index, &text);
            item = text;
            // SafeArrayGetElement hands out a fresh copy of the string, which must be freed here.
            SysFreeString(text);
        }
        return item;
    }
    // The values as a VT_ARRAY | VT_VARIANT; none: VT_EMPTY.
    static HRESULT Answer(std::vector<CComVariant>& items, VARIANT* pvOut, VARIANT_BOOL* pvbSuccess) {
        *pvbSuccess = VARIANT_TRUE;
        // pvOut is left unwritten here, so the caller must pass it in already empty.
        if (items.empty()) return S_OK;
        pvOut->vt = VT_ARRAY | VT_VARIANT;
        pvOut->parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(items.size()));
        // SafeArrayPutElement copies each variant, so the array stays valid after items is
        // destroyed, and the caller has to release it.
        for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) SafeArrayPutElement(pvOut->parray, &i, &items[i]);
        return S_OK;
    }

    std::mutex lock_;
    std::map<std::u16string, List> lists_;
    std::vector<std::string> added_;
};

}  // namespace xt::test
