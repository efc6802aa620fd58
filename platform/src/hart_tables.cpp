// The HART tables component (hart_tables.h): one process-wide table, empty until given entries.

#include "platform/hart_tables.h"

#include <map>
#include <mutex>
#include <tuple>

#include "platform/com_object.h"

namespace {

// Answers lookups of manufacturer names and table texts from process-wide maps, which the free
// functions at the end fill and clear. The COM object keeps no data of its own, so every instance
// sees the same entries. One lock guards both maps, and a lookup holds it until the text is copied
// into its BSTR, since a setter may replace the stored string right after.
struct Tables {
    std::mutex lock;
    std::map<ULONG, std::u16string> manufacturers;
    std::map<std::tuple<std::u16string, ULONG, LONG>, std::u16string> entries;
};

Tables& TheTables() {
    static Tables tables;
    return tables;
}

// Null text means no entry was found and gives E_FAIL, while an entry whose text is empty still
// succeeds. The BSTR is a fresh copy that the caller must free.
HRESULT HandOut(const std::u16string* text, BSTR* out) {
    if (!text) return E_FAIL;
    *out = SysAllocStringLen(text->data(), static_cast<UINT>(text->size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

class HartTables : public xt::ComClass<xt::Dual<IxtHartTables>, xt::Dual<IxtHartTableLookup>> {
public:
    HRESULT GetManufacturerName(ULONG ulManufacturerId, BSTR* pbsName) override {
        if (!pbsName) return E_POINTER;
        *pbsName = nullptr;
        Tables& t = TheTables();
        std::lock_guard hold(t.lock);
        const auto it = t.manufacturers.find(ulManufacturerId);
        return HandOut(it == t.manufacturers.end() ? nullptr : &it->second, pbsName);
    }

    HRESULT LookUp(BSTR bsTable, ULONG ulKey, LONG lColumn, BSTR* pbsText) override {
        if (!pbsText) return E_POINTER;
        *pbsText = nullptr;
        // A null BSTR has length 0, so it looks up the same key as an empty table name.
        const std::u16string table(bsTable ? bsTable : u"", SysStringLen(bsTable));
        Tables& t = TheTables();
        std::lock_guard hold(t.lock);
        const auto it = t.entries.find({table, ulKey, lColumn});
        return HandOut(it == t.entries.end() ? nullptr : &it->second, pbsText);
    }
};

}  // namespace

HRESULT xt::CreateHartTables(IUnknown* outer, REFIID riid, void** object) {
    if (outer) {
        if (object) *object = nullptr;
        return CLASS_E_NOAGGREGATION;
    }
    return xt::ComObject<HartTables>::CreateInstance(nullptr, riid, object);
}

void xt::SetHartManufacturerName(ULONG ulManufacturerId, const std::u16string& name) {
    Tables& t = TheTables();
    std::lock_guard hold(t.lock);
    t.manufacturers[ulManufacturerId] = name;
}

void xt::SetHartTableEntry(const std::u16string& table, ULONG ulKey, LONG lColumn, const std::u16string& text) {
    Tables& t = TheTables();
    std::lock_guard hold(t.lock);
    // Setting the same table, key and column again replaces the earlier text.
    t.entries[{table, ulKey, lColumn}] = text;
}

// Strings already handed out are copies and stay valid.
void xt::ClearHartTables() {
    Tables& t = TheTables();
    std::lock_guard hold(t.lock);
    t.manufacturers.clear();
    t.entries.clear();
}
