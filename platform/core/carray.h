// CArray: the framework's ordered, growable array: element count, add at the end and indexed
// access. An index outside 0 .. count-1 raises the framework's invalid-argument exception instead
// of touching memory.
#pragma once

#include <vector>

#include "platform/core/exceptions.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }

    int Add(ARG_TYPE item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }

    const TYPE& GetAt(int index) const { Check(index); return m_items[static_cast<size_t>(index)]; }
    const TYPE& operator[](int index) const { return GetAt(index); }
    TYPE& operator[](int index) { Check(index); return m_items[static_cast<size_t>(index)]; }

private:
    void Check(int index) const {
        if (index < 0 || index >= GetSize()) AfxThrowInvalidArgException();
    }
    std::vector<TYPE> m_items;
};
