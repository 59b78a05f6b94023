// CArray: the framework's ordered, growable array. An index outside 0 .. count-1 raises the
// framework's invalid-argument exception instead of touching memory.
#pragma once

#include <vector>

#include "platform/core/exceptions.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    int GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    int GetUpperBound() const { return GetSize() - 1; }

    int Add(ARG_TYPE item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    void SetSize(int count) {
        if (count < 0) AfxThrowInvalidArgException();
        m_items.resize(static_cast<size_t>(count));
    }
    void RemoveAll() { m_items.clear(); }
    void RemoveAt(int index) {
        Check(index);
        m_items.erase(m_items.begin() + index);
    }

    const TYPE& GetAt(int index) const { Check(index); return m_items[static_cast<size_t>(index)]; }
    TYPE& ElementAt(int index) { Check(index); return m_items[static_cast<size_t>(index)]; }
    void SetAt(int index, ARG_TYPE item) { ElementAt(index) = item; }
    const TYPE& operator[](int index) const { return GetAt(index); }
    TYPE& operator[](int index) { return ElementAt(index); }

private:
    void Check(int index) const {
        if (index < 0 || index >= GetSize()) AfxThrowInvalidArgException();
    }
    std::vector<TYPE> m_items;
};
