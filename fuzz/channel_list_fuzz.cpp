// The channel list's part of a stored data set (CChannelList::Load), read from project files.
// The list starts with one channel of its own.
// - A load that fails leaves the list as it was: the same entry and the same channel object.
// - A load that succeeds holds only channels of the DTM's own channel class under names that
//   differ, and what it then saves loads again to the same saved form.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/ccombstr.h"
#include "platform/com_ptr.h"
#include "stream_test_support.h"
#include "test_channel.h"
#include "xtfdt_channellist.h"

using Stream = xt::test::TestStream;

namespace {

std::vector<BYTE> Saved(CChannelList& list) {
    Stream out;
    VARIANT_BOOL ok = VARIANT_FALSE;
    FUZZ_CHECK(list.Save(out, &ok) == S_OK && ok == VARIANT_TRUE, "a list saves");
    return out.Bytes();
}

std::vector<std::u16string> Names(CChannelList& list) {
    DWORD count = 0;
    list.GetCount(&count);
    std::vector<std::u16string> names;
    for (LONG i = 0; i < static_cast<LONG>(count); ++i) {
        CComBSTR name;
        CLSID clsid{};
        FUZZ_CHECK(list.ChannelInfoAt(i, &name, &clsid) == S_OK, "every entry can be read");
        FUZZ_CHECK(clsid == xt::test::CLSID_TestHartChannel, "only the DTM's own channel class is listed");
        CComPtr<IUnknown> channel;
        FUZZ_CHECK(list.ChannelAt(i, &channel) == S_OK && channel, "every entry has its channel");
        names.emplace_back(name.View());
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const xt::test::TestChannelClasses classes;
    CChannelList list;
    list.SetChannelClasses(xt::test::kHartChannelTable);
    FUZZ_CHECK(list.Create() == S_OK, "a list makes its collection");
    VARIANT_BOOL ok = VARIANT_FALSE;
    FUZZ_CHECK(list.Insert(u"Before", xt::test::CLSID_TestHartChannel, &ok) == S_OK, "a channel is added");
    CComPtr<IUnknown> before;
    list.ChannelAt(0, &before);

    Stream in(std::vector<BYTE>(data, data + size));
    ok = VARIANT_TRUE;
    if (FAILED(list.Load(in, &ok))) {
        FUZZ_CHECK(ok == VARIANT_FALSE, "a failed load does not report success");
        FUZZ_CHECK(Names(list) == std::vector<std::u16string>{u"Before"}, "a failed load keeps the entries");
        CComPtr<IUnknown> after;
        list.ChannelAt(0, &after);
        FUZZ_CHECK(after == before, "a failed load keeps the channel objects");
        return 0;
    }
    FUZZ_CHECK(ok == VARIANT_TRUE, "a load that succeeds reports it");
    std::vector<std::u16string> names = Names(list);
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = i + 1; j < names.size(); ++j) FUZZ_CHECK(names[i] != names[j], "names differ");
    const std::vector<BYTE> form = Saved(list);
    CChannelList again;
    again.SetChannelClasses(xt::test::kHartChannelTable);
    Stream saved(form);
    FUZZ_CHECK(again.Load(saved, &ok) == S_OK && ok == VARIANT_TRUE, "the saved form loads again");
    FUZZ_CHECK(saved.Position() == form.size(), "the saved form is read whole");
    FUZZ_CHECK(Saved(again) == form, "the saved form is a fixed point");
    return 0;
}
