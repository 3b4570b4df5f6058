// The common widgets every screen is built from, and the one way core texts become label text.
//
// Label text: names and texts from the core arrive as NUL-terminated UTF-8 in fixed buffers
// (256 bytes for names) and may have been cut inside a character. labelTextFromCore() turns such a
// buffer into text for a rich-text QLabel: the cut character's leftover bytes are dropped and the
// whole text is escaped (&, <, >, quotes), so server-supplied markup never reaches the label.
// Text put into a line edit uses textFromCore() (unescaped).
#pragma once

#include <QString>

#include <cstddef>

namespace PcClient {
namespace Ui {

// The UTF-8 text of buffer (up to its first NUL or capacity bytes), without the bytes of a
// character cut at its end.
QString textFromCore(const char* buffer, size_t capacity = 256);
// textFromCore(), escaped for a rich-text label.
QString labelTextFromCore(const char* buffer, size_t capacity = 256);
// A text escaped for a rich-text label.
QString labelText(const QString& text);

} // namespace Ui
} // namespace PcClient
