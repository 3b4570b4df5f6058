// Test helper: a heap copy of a text with no terminator and nothing after it, so that
// AddressSanitizer reports any read past the length a function was given.
#pragma once

#include <memory>
#include <string>

class ExactText
{
public:
    explicit ExactText(const std::string& text)
        : m_size(text.size()), m_bytes(new char[text.size() == 0 ? 1 : text.size()])
    {
        text.copy(m_bytes.get(), text.size());
        // An empty text still gets its own allocation, past which nothing may be read.
    }
    const char* data() const { return m_size == 0 ? m_bytes.get() + 1 : m_bytes.get(); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data()); }
    unsigned size() const { return unsigned(m_size); }

private:
    size_t m_size;
    std::unique_ptr<char[]> m_bytes;
};
