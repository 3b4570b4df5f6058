// Cutting a long text into pieces that fit a fixed buffer once XML-escaped (TextWriter::
// writeAsEscapedXml), for requests whose text is streamed piece by piece.
//
// How to use:
//     for (unsigned long at = 0; at < length;) {
//         const unsigned long end = escapedPieceEnd(text, at, length, bufferSize - 1);
//         buffer.reset(); write text[at, end) escaped; send the buffer; at = end;
//     }
#pragma once

namespace ClientCore {
namespace ZvControl {

// The end of the next piece of text[from, length) whose escaped form takes at most budget
// bytes. Pieces end between UTF-8 characters where the text is UTF-8, so that no character is
// cut in two (the escaper would replace both halves). Always beyond from while from < length
// and budget >= 6.
unsigned long escapedPieceEnd(const char* text, unsigned long from, unsigned long length,
                              unsigned budget);

} // namespace ZvControl
} // namespace ClientCore
