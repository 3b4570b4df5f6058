// Feeds arbitrary text to the SDP parser whole and in pieces whose sizes come from the input
// itself; both must read the same description. What was read is written and must read again
// without breaking the line structure.
#include "common/session_description/session_description.h"
#include "protocols/sdp/sdp_parser.h"
#include "protocols/sdp/sdp_writer.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

SessionDescription* parse(const char* data, size_t size, size_t scratchSize, const uint8_t* pieces,
                          size_t numPieces, bool* ok)
{
    std::vector<char> scratch(scratchSize);
    Sdp::SdpParser parser(scratch.data(), scratch.size());
    *ok = true;
    size_t at = 0;
    size_t piece = 0;
    while (*ok && at < size) {
        size_t n = numPieces ? size_t(pieces[piece++ % numPieces] % 17) + 1 : size - at;
        if (n > size - at) {
            n = size - at;
        }
        *ok = parser.writeData(data + at, n);
        at += n;
    }
    if (size == 0) {
        *ok = parser.writeData(data, 0);
    }
    return parser.getSessionDescription();
}

std::string write(const SessionDescription* sd)
{
    std::vector<char> buffer(1 << 18);
    unsigned length = Sdp::writeSdp(buffer.data(), unsigned(buffer.size()), sd);
    if (length >= buffer.size()) {
        std::abort(); // nothing the parser reads writes this long
    }
    return std::string(buffer.data(), length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first bytes choose the scratch size and the piece sizes; the rest is the text.
    if (size < 4) {
        return 0;
    }
    size_t scratchSize = 16 + size_t(data[0]) * 16;
    const uint8_t* pieces = data + 1;
    const size_t numPieces = 3;
    const char* text = reinterpret_cast<const char*>(data + 4);
    size -= 4;

    bool wholeOk = false;
    bool piecesOk = false;
    SessionDescription* whole = parse(text, size, scratchSize, nullptr, 0, &wholeOk);
    SessionDescription* split = parse(text, size, scratchSize, pieces, numPieces, &piecesOk);
    std::string wholeText = write(whole);
    if (wholeOk != piecesOk || wholeText != write(split)) {
        std::abort(); // the split changed what was read
    }
    bool againOk = false;
    SessionDescription* again =
        parse(wholeText.data(), wholeText.size(), wholeText.size() + 1, nullptr, 0, &againOk);
    if (!againOk) {
        std::abort(); // the writer broke the line structure
    }
    SessionDescription::free(whole);
    SessionDescription::free(split);
    SessionDescription::free(again);
    return 0;
}
