// Reads arbitrary bytes as a core name buffer (the first byte chooses the buffer's capacity) and
// checks that the label text carries no markup character, that it reads back as the plain text,
// and that text read without replacement marks is the buffer's own bytes.
#include "clients/pc/ui/widgets/widgets.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t capacity = std::min<size_t>(size - 1, data[0] + 1);
    const std::string buffer(reinterpret_cast<const char*>(data + 1), size - 1);
    const QString plain = PcClient::Ui::textFromCore(buffer.data(), capacity);
    const QString label = PcClient::Ui::labelTextFromCore(buffer.data(), capacity);
    for (QChar c : label)
        if (c == '<' || c == '>' || c == '"' || c == '\'')
            std::abort();
    if (label != PcClient::Ui::labelText(plain))
        std::abort();
    // Unescaping gives the plain text back (entities are the only markup in it).
    QString back = label;
    back.replace("&#39;", "'").replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">");
    back.replace("&amp;", "&");
    if (back != plain)
        std::abort();
    // Text read without replacement marks is the buffer's own bytes, never more than it holds.
    const QByteArray bytes = plain.toUtf8();
    if (!plain.contains(QChar(0xFFFD)) &&
        (size_t(bytes.size()) > capacity ||
         buffer.compare(0, size_t(bytes.size()), bytes.constData(), size_t(bytes.size())) != 0))
        std::abort();
    return 0;
}
