// TextWriter: the abstract text sink through which every XML, SDP and debug writer produces its
// output; TextBuffer<char>: the TextWriter over a fixed caller buffer; StringTextWriter: the
// TextWriter that grows a string, for output whose size is not known in advance.
//
// How to use a TextBuffer<char>:
// 1. char data[512]; TextBuffer<char> buffer(data, sizeof(data));
// 2. Write with printf (house formatter, see zv_printf.h), stringCopy, writeAsEscapedXml ...
// 3. Send getBuffer() / getLength(). Output beyond the buffer is cut and the text stays
//    terminated; getRequestedLength() > getLength() shows that text was lost.
// 4. reset() to reuse the buffer.
// A TextBuffer belongs to one thread at a time; it does not own the caller's buffer.
#pragma once

#include <cstdarg>
#include <string>

class TextWriter
{
public:
    virtual ~TextWriter();
    // Receives every piece of output; pieces are not terminated.
    virtual void newText(const char* text, unsigned length) = 0;

    unsigned write(char c);
    unsigned printf(const char* format, ...);
    unsigned vprintf(const char* format, va_list args);
    unsigned long stringCopy(const char* text, unsigned long length);
    unsigned long stringCopyTerminated(const char* text);
    // Unreserved characters (RFC 3986 section 2.3) pass; every other byte becomes %xx.
    void writeAsPercentEncoded(const char* text);
    void writeAsPercentEncoded(const char* text, unsigned long length);
    // Escaped so that the result is well-formed XML 1.0 in element text and in attribute values
    // alike, whatever the bytes: the five special characters become entities; tab, line feed and
    // carriage return become "&#x9;", "&#xA;", "&#xD;" (attribute-value normalisation and
    // line-end handling would change them otherwise); other control bytes are dropped (XML 1.0
    // cannot carry them, not even as references); each byte that does not start a valid UTF-8
    // sequence becomes U+FFFD. A NUL ends the text, with or without a length.
    void writeAsEscapedXml(const char* text);
    void writeAsEscapedXml(const char* text, unsigned long length);
    // Every backslash is written twice. Nothing is written for a length of 0 or less.
    void writeEscapedBackslashes(const char* text);
    void writeEscapedBackslashes(const char* text, long length);

    // The formatter sink behind printf: user is the TextWriter.
    static bool printf_char_fn(void* user, const char* text, unsigned length);
};

template <typename T> class TextBuffer;

template <> class TextBuffer<char> : public TextWriter
{
public:
    // The buffer holds size bytes, terminator included; a size of 0 leaves it untouched.
    TextBuffer(char* data, unsigned size);

    void newText(const char* text, unsigned length) override;
    // Empties the buffer: both lengths 0 and an empty terminated string.
    virtual void reset();

    const char* getBuffer() const { return m_data; }
    // Characters stored, not counting the terminator.
    unsigned getLength() const { return m_length; }
    // Characters written since construction or reset, stored or not.
    unsigned getRequestedLength() const { return m_requestedLength; }
    unsigned getSize() const { return m_size; }

private:
    unsigned m_length;
    unsigned m_requestedLength;
    char* m_data;
    unsigned m_size;
};

class StringTextWriter : public TextWriter
{
public:
    void newText(const char* text, unsigned length) override { m_text.append(text, length); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};
