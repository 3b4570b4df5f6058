// The label text of core names (declared with the common widgets): kept in a file of its own so
// that its fuzz target compiles it without the widgets.
#include "clients/pc/ui/widgets/widgets.h"

#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

// The length of the text without a last character whose bytes were cut off.
size_t completeUtf8Length(const unsigned char* text, size_t length)
{
    size_t start = length;
    // The last character starts at most three continuation bytes before the end.
    while (start > 0 && length - start < 4 && (text[start - 1] & 0xC0) == 0x80)
        --start;
    if (start == 0)
        return length;
    const unsigned char lead = text[start - 1];
    size_t needed = 1;
    if ((lead & 0xE0) == 0xC0)
        needed = 2;
    else if ((lead & 0xF0) == 0xE0)
        needed = 3;
    else if ((lead & 0xF8) == 0xF0)
        needed = 4;
    const size_t present = length - (start - 1);
    if (needed > 1 && present < needed)
        return start - 1;
    return length;
}

} // namespace

QString textFromCore(const char* buffer, size_t capacity)
{
    if (!buffer)
        return QString();
    const size_t length = strnlen(buffer, capacity);
    const size_t kept = completeUtf8Length(reinterpret_cast<const unsigned char*>(buffer), length);
    return QString::fromUtf8(buffer, int(kept));
}

QString labelTextFromCore(const char* buffer, size_t capacity)
{
    return labelText(textFromCore(buffer, capacity));
}

QString labelText(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#39;"));
}

QString richToolTip(const QString& text)
{
    // An empty tip stays empty: Qt shows no tool tip for it.
    if (text.isEmpty())
        return text;
    return QLatin1String("<qt>") + text + QLatin1String("</qt>");
}

} // namespace Ui
} // namespace PcClient
