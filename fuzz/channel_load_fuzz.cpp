// A channel's part of a stored data set (IPersistStreamInit::Load of a channel built on the
// toolkit's channel base), read from project files. The channel holds one parameter, its tag,
// changed by a user before the load.
// - A load that fails leaves the channel as it was: the same tag, status and dirty flag.
// - A load that succeeds clears the dirty flag, and what the channel then saves ends with the
//   version word 00 0E 00 00, loads again in a new channel to the same saved form.
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "platform/ccombstr.h"
#include "platform/ccomvariant.h"
#include "stream_test_support.h"
#include "test_comm_channel.h"

using Channel = xt::ComObject<xt::test::CTestCommChannel>;
using Stream = xt::test::TestStream;

namespace {

struct TagState {
    CComVariant value;
    DWORD status = 0;
    bool operator==(const TagState& other) const { return value == other.value && status == other.status; }
};

TagState Tag(Channel& channel) {
    TagState state;
    FUZZ_CHECK(channel.GetParameterInfo(xt::test::CTestCommChannel::kChannelTagParId, &state.value, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, &state.status) == S_OK,
               "the tag parameter is there");
    return state;
}

CComPtr<Channel> NewChannel() {
    Channel* raw = nullptr;
    FUZZ_CHECK(Channel::CreateInstance(&raw) == S_OK, "a channel is made");
    CComPtr<Channel> channel;
    channel.Attach(raw);
    return channel;
}

std::vector<BYTE> Saved(Channel& channel) {
    Stream out;
    FUZZ_CHECK(channel.Save(out, TRUE) == S_OK, "a loaded channel saves");
    return out.Bytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CComPtr<Channel> channel = NewChannel();
    FUZZ_CHECK(channel->InitNew() == S_OK, "a new channel starts");
    FUZZ_CHECK(channel->SetParameterValue(CComVariant(1000u), CComVariant(u"Before")) == S_OK, "the tag changes");
    const TagState before = Tag(*channel);

    Stream in(std::vector<BYTE>(data, data + size));
    if (channel->Load(in) != S_OK) {
        FUZZ_CHECK(Tag(*channel) == before, "a refused part leaves the tag and its status");
        FUZZ_CHECK(channel->IsDirty() == S_OK, "a refused part leaves the dirty flag");
        return 0;
    }
    FUZZ_CHECK(channel->IsDirty() == S_FALSE, "a loaded channel is clean");
    const std::vector<BYTE> form = Saved(*channel);
    FUZZ_CHECK(form.size() >= 4 && form[form.size() - 4] == 0x00 && form[form.size() - 3] == 0x0E &&
                   form[form.size() - 2] == 0x00 && form[form.size() - 1] == 0x00,
               "the saved part ends with the version word");
    CComPtr<Channel> again = NewChannel();
    Stream saved(form);
    FUZZ_CHECK(again->Load(saved) == S_OK, "the saved form loads again");
    FUZZ_CHECK(saved.Position() == form.size(), "the saved form is read whole");
    FUZZ_CHECK(Saved(*again) == form, "the saved form is a fixed point");
    return 0;
}
