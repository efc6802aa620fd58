// What the frame host tests' channel doubles share: the threads they answer from, and the
// communication methods no double serves.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include "platform/types.h"
#include "xtfdt_fdt_channel.h"

namespace xt::test {

// Each answer runs on a thread of its own, as a channel's request threads answer; Join waits for
// those started so far.
class AnswerThreads {
public:
    ~AnswerThreads() { Join(); }
    template <class F>
    void Later(F answer) {
        std::lock_guard<std::mutex> hold(lock_);
        threads_.emplace_back(std::move(answer));
    }
    void Join() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(lock_);
            threads.swap(threads_);
        }
        for (std::thread& t : threads) t.join();
    }

private:
    std::mutex lock_;
    std::vector<std::thread> threads_;
};

// The bus categories and sequences of IFdtCommunication, which no double serves.
template <class Base>
class WithoutSequences : public Base {
public:
    HRESULT GetSupportedProtocols(BSTR* result) override {
        *result = nullptr;
        return E_NOTIMPL;
    }
    HRESULT SequenceBegin(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SequenceStart(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
    HRESULT SequenceEnd(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }
};

}  // namespace xt::test
