// Codings of bytes as text: hexadecimal, Base64 (RFC 4648 sections 4 and 5), URL encoding and
// the five XML entities. Every reader takes the text's exact length and never reads past it;
// every writer is bounded by its output capacity. Only the vector and string forms of Base64
// allocate.
#pragma once

#include <string>
#include <vector>

// Hexadecimal (either case on input, lower case on output).

// False when len is odd or above 2 * cap, or at the first bad digit; *count is the number of
// bytes written.
bool parseHexByteArray(unsigned char* out, unsigned long cap, unsigned long* count,
                       const char* text, unsigned long len);
// Two digits per byte while two bytes of room remain; no terminator. Returns characters written.
unsigned long writeHexByteArray(char* out, unsigned long cap, const unsigned char* data,
                                unsigned long len);

// Base64.

// The output of the Base64 encoder; put returns false to stop the encoding.
class Base64WriterInterface
{
public:
    virtual ~Base64WriterInterface();
    virtual bool put(char c) = 0;
};

// Writes into a bounded byte buffer, without a terminator; put fails once it is full.
class Base64BufferWriter : public Base64WriterInterface
{
public:
    Base64BufferWriter(char* out, unsigned long cap);
    bool put(char c) override;
    unsigned long getLength() const { return m_length; }

private:
    char* m_out;
    unsigned long m_cap;
    unsigned long m_length;
};

// Appends to a string.
class Base64StringWriter : public Base64WriterInterface
{
public:
    explicit Base64StringWriter(std::string* out);
    bool put(char c) override;

private:
    std::string* m_out;
};

// Encodes through writer; the standard alphabet pads with '=', the URL-safe one does not.
// False when the writer refused a character.
bool zv_base64_encode(Base64WriterInterface* writer, const unsigned char* data, unsigned long len,
                      bool urlSafe);

// Decoding stops at the first '=' or after len characters; any character outside the alphabet
// fails, as does a lack of room. *count is the number of bytes written.
bool parseBase64ByteArray(unsigned char* out, unsigned long cap, unsigned long* count,
                          const char* text, unsigned long len, bool urlSafe);
// Empty on failure.
std::vector<unsigned char> parseBase64ByteArray(const char* text, unsigned long len, bool urlSafe);
// No terminator; returns the characters written, or 0 when the output did not fit.
unsigned long writeBase64ByteArray(char* out, unsigned long cap, const unsigned char* data,
                                   unsigned long len, bool urlSafe);
std::string writeBase64ByteArray(const unsigned char* data, unsigned long len, bool urlSafe);

// URL encoding (application/x-www-form-urlencoded).

enum {
    URL_DECODE_OK = 0,
    URL_DECODE_BAD_ESCAPE = 1,
    URL_DECODE_OUTPUT_FULL = 2,
};
// '+' becomes a space and %xx that byte (a decoded NUL is dropped). The output is terminated
// whenever cap is at least 1; after URL_DECODE_OUTPUT_FULL it holds the text decoded so far.
int parseURLEncodedToAscii(char* out, unsigned long cap, const char* text, unsigned long len);
// As above; a cut text counts as success.
bool writeURLEncodedAsAscii(char* out, unsigned long cap, const char* text, unsigned long len);

// XML entities.

struct XmlEscapedChar
{
    const char* entity;
    unsigned length;
    char character;
};
// The entities the decoder knows: &amp; &quot; &apos; &gt; &lt;.
extern const XmlEscapedChar escaped_chars[5];

typedef void (*ZvXmlDecodedCallback)(void* user, const char* run, unsigned runLen);
// Decodes the five entities (letters in either case) and hands the text over as plain runs and
// one-character replacements, in order. A '<', or an '&' that starts none of the five entities,
// returns false (numeric references are not decoded). An empty text gives one empty call.
bool parseXmlEncoded(const char* text, unsigned len, ZvXmlDecodedCallback callback, void* user);
// parseXmlEncoded into a buffer; a run that does not fit whole (with its terminator) is left
// out. On failure the output is the empty string.
bool writeXmlEncodedAsAscii(char* out, unsigned long cap, const char* text, unsigned long len);
// Escapes the five special characters into a plain buffer (no terminator, control bytes as they
// are). Stops at the end of the text (a NUL or len), when the buffer is full, or before an
// entity that would leave no free byte. Returns the bytes written; *consumed is the input used,
// so a long text can be fed in buffer-sized chunks until 0 is returned.
unsigned long zv_write_as_escaped_xml(char* out, unsigned long cap, unsigned long* consumed,
                                      const char* text, unsigned long len);
unsigned long zv_write_as_escaped_xml(char* out, unsigned long cap, unsigned long* consumed,
                                      const char* text);
