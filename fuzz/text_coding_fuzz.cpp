// Drives the readers of outside text over arbitrary bytes: number parsers, hexadecimal, Base64,
// URL and XML-entity decoding, UTF-8 helpers and the field splitter. Each gets the input in an
// allocation of exactly its size, so any read past the length is caught. Encoded results must
// decode back to their input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_string.h"
#include "common/text_utils/zv_text_coding.h"
#include "common/text_utils/zv_utf8.h"

namespace {

void check(bool condition)
{
    if (!condition) {
        abort();
    }
}

void countField(void* user, const char* field, unsigned len, bool quoted, bool more)
{
    volatile char sink = len > 0 ? field[len - 1] : 0;
    (void)sink;
    ++*static_cast<unsigned*>(user);
}

void countRun(void* user, const char* run, unsigned len)
{
    *static_cast<unsigned long*>(user) += len;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    const unsigned len = unsigned(size);

    uint64_t u64;
    int64_t s64;
    uint32_t u32;
    unsigned numbers[8];
    parseToUnsigned(&u64, text, len, 16);
    parseToSigned(&s64, text, len);
    parseToUnsignedFixedPoint(&u32, text, len, 3);
    parseSeparatedNumbers(numbers, 8, text, len, ',');

    unsigned fields = 0;
    zv_string_separate(text, len, countField, &fields, ',', true);

    std::vector<unsigned char> bytes(size / 2 + 4);
    unsigned long count = 0;
    if (parseHexByteArray(bytes.data(), bytes.size(), &count, text, len)) {
        std::vector<char> hex(2 * count + 1);
        check(writeHexByteArray(hex.data(), hex.size(), bytes.data(), count) == 2 * count);
    }
    for (bool urlSafe : {false, true}) {
        std::vector<unsigned char> decoded = parseBase64ByteArray(text, len, urlSafe);
        std::string encoded = writeBase64ByteArray(decoded.data(), decoded.size(), urlSafe);
        std::vector<unsigned char> again =
            parseBase64ByteArray(encoded.data(), encoded.size(), urlSafe);
        check(again == decoded);
    }

    std::vector<char> out(size + 1);
    int result = parseURLEncodedToAscii(out.data(), out.size(), text, len);
    check(result == URL_DECODE_OK || result == URL_DECODE_BAD_ESCAPE);
    unsigned long decodedLength = 0;
    parseXmlEncoded(text, len, countRun, &decodedLength);
    check(decodedLength <= size);
    writeXmlEncodedAsAscii(out.data(), out.size(), text, len);

    std::vector<char> escaped(6 * size + 1);
    unsigned long consumed = 0;
    unsigned long written =
        zv_write_as_escaped_xml(escaped.data(), escaped.size(), &consumed, text, len);
    check(written < escaped.size() && consumed <= size);

    const unsigned char* u = data;
    unsigned status = 0;
    std::vector<unsigned> codePoints(size + 1);
    zv_utf8_to_utf32(codePoints.data(), unsigned(codePoints.size()), u, len, &status);
    zv_ascii_to_utf32(codePoints.data(), unsigned(codePoints.size()), text, len, &status);
    zv_utf8_string_length(u, len, &status);
    std::vector<unsigned char> upper(size);
    zv_utf8_to_upper(upper.data(), len, u, len, &status);
    unsigned head = 0;
    unsigned tail = 0;
    zv_utf8_buffer_analyse(&head, &tail, u, len);
    unsigned valid = 0;
    zv_utf8_validate(u, size, &valid);
    check(valid <= size);
    unsigned char character[4];
    for (unsigned pos = 0; pos < len && pos < 16; ++pos) {
        zv_get_utf8_character(character, sizeof(character), u, len, pos, &status);
    }
    return 0;
}
