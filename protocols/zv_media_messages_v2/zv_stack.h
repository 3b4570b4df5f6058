// ZvStack: the fixed element stack of the media v2 nesting readers: up to SIZE element kinds
// (small numbers the reader chooses), pushed at each start tag and popped at its end.
//
// How to use: test isFull() before push(), and count() before peek() or pop(); the assertions
// below guard the reader's own bookkeeping, never the input.
#pragma once

#include <cassert>
#include <cstdint>

class ZvStack
{
public:
    static const int32_t SIZE = 8;

    ZvStack() : m_kinds(), m_pos(0) {}

    void push(int32_t kind)
    {
        assert(m_pos < size);
        m_kinds[m_pos++] = kind;
    }
    int32_t peek() const
    {
        assert(m_pos > 0);
        return m_kinds[m_pos - 1];
    }
    int32_t pop()
    {
        assert(m_pos > 0);
        return m_kinds[--m_pos];
    }
    int32_t count() const
    {
        assert(m_pos >= 0);
        return m_pos;
    }
    bool isFull() const { return m_pos >= size; }
    void clear() { m_pos = 0; }

private:
    static const int32_t size = SIZE;
    int32_t m_kinds[SIZE];
    int32_t m_pos;
};
