// Arbitrary UTF-8 as a chat message through the bubble's text builder: the rich text holds only
// links, their ends and line breaks, every link target starts with an allowed scheme and cannot
// leave its attribute, and the text outside the tags reads back as the message.
#include "clients/pc/ui/chat/chat_window.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool startsAt(const QString& text, int at, const char* what)
{
    return text.midRef(at).startsWith(QLatin1String(what));
}

bool allowedTarget(const QString& target)
{
    for (const char* scheme : {"http://", "https://", "ftp://", "mailto:"})
        if (target.startsWith(QLatin1String(scheme)))
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString markup = PcClient::Ui::messageLabelMarkup(text);
    QString plain;
    int open = 0;
    for (int i = 0; i < markup.size();) {
        const QChar c = markup.at(i);
        if (c == '>' || c == '"' || c == '\'')
            std::abort();
        if (c != '<') {
            plain += c;
            ++i;
            continue;
        }
        if (startsAt(markup, i, "<br>")) {
            plain += '\n';
            i += 4;
        } else if (startsAt(markup, i, "</a>")) {
            if (--open != 0)
                std::abort();
            i += 4;
        } else if (startsAt(markup, i, "<a href=\"")) {
            const int start = i + 9;
            const int end = markup.indexOf(QLatin1String("\">"), start);
            if (end < 0 || open++ != 0)
                std::abort();
            const QString target = markup.mid(start, end - start);
            if (!allowedTarget(target) || target.contains('<') || target.contains('>') ||
                target.contains('"') || target.contains('\'') || target.contains(QChar(' ')))
                std::abort();
            i = end + 2;
        } else {
            std::abort();
        }
    }
    if (open != 0)
        std::abort();
    plain.replace("&#39;", "'").replace("&quot;", "\"").replace("&lt;", "<").replace("&gt;", ">");
    plain.replace("&amp;", "&");
    if (plain != text)
        std::abort();
    return 0;
}
