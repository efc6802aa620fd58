#pragma once
// Row ids of a device list: the key of a row in the dialog's row map and the lParam of its list
// item. A freed id is handed out again before the pool grows, so ids stay small and dense;
// emptying the pool restarts them at 0, which makes a list built afresh number its rows 0, 1, 2,
// ... in the order they are made (the list item index of a row is then its row id).

#include <cstddef>
#include <vector>

namespace xt::deliverable_ui {

class CRowIdPool {
public:
    // What an allocated slot holds; a free slot holds the next free id (or kEndOfChain).
    static constexpr int kAllocated = -2;
    static constexpr int kEndOfChain = -1;

    // The first waiting freed id, else the next index of the vector.
    int Allocate() {
        if (m_nFreeHead != kEndOfChain) {
            const int nId = m_nFreeHead;
            m_nFreeHead = m_vSlots[static_cast<std::size_t>(nId)];
            m_vSlots[static_cast<std::size_t>(nId)] = kAllocated;
            return nId;
        }
        m_vSlots.push_back(kAllocated);
        return static_cast<int>(m_vSlots.size()) - 1;
    }

    // Gives an allocated id back. An id the pool never handed out, or one already free, is refused
    // (false) so that a stray lParam cannot put an id on the chain twice.
    bool Free(int nId) {
        if (!IsAllocated(nId)) {
            return false;
        }
        m_vSlots[static_cast<std::size_t>(nId)] = m_nFreeHead;
        m_nFreeHead = nId;
        return true;
    }

    bool IsAllocated(int nId) const {
        return nId >= 0 && static_cast<std::size_t>(nId) < m_vSlots.size() &&
               m_vSlots[static_cast<std::size_t>(nId)] == kAllocated;
    }

    // Forgets every id: the next Allocate answers 0.
    void Clear() {
        m_vSlots.clear();
        m_nFreeHead = kEndOfChain;
    }

    std::size_t Size() const { return m_vSlots.size(); }

private:
    int m_nFreeHead = kEndOfChain;
    std::vector<int> m_vSlots;
};

}  // namespace xt::deliverable_ui
