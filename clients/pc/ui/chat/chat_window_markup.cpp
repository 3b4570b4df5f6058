// The rich text of a chat message. Addresses are found in the plain text and every piece, link
// text and target alike, is escaped when written, so nothing the sender typed becomes markup.
#include "clients/pc/ui/chat/chat_window.h"

#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace PcClient {
namespace Ui {

namespace {

struct Link
{
    int start;
    int length;
    QString target;
};

bool overlaps(const std::vector<Link>& links, int start, int length)
{
    for (const Link& link : links)
        if (start < link.start + link.length && link.start < start + length)
            return true;
    return false;
}

// Every match of the pattern's group that no earlier link covers becomes a link.
void findLinks(std::vector<Link>* links, const QString& text, const QRegularExpression& pattern,
               int group, const QString& targetPrefix)
{
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const int start = match.capturedStart(group);
        const int length = match.capturedLength(group);
        if (length <= 0 || overlaps(*links, start, length))
            continue;
        links->push_back({start, length, targetPrefix + match.captured(group)});
    }
}

bool allowedTarget(const QString& target)
{
    static const char* const schemes[] = {"http://", "https://", "ftp://", "mailto:"};
    for (const char* scheme : schemes)
        if (target.startsWith(QLatin1String(scheme)))
            return true;
    return false;
}

// A target for a double-quoted attribute: characters that could end the attribute or start
// markup are percent-encoded, and "&" is written as an entity.
QString attributeTarget(const QString& target)
{
    QString out;
    out.reserve(target.size());
    for (QChar c : target) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("%22");
            break;
        case '\'':
            out += QLatin1String("%27");
            break;
        case '<':
            out += QLatin1String("%3C");
            break;
        case '>':
            out += QLatin1String("%3E");
            break;
        case '&':
            out += QLatin1String("&amp;");
            break;
        default:
            out += c;
        }
    }
    return out;
}

QString plainPiece(const QString& text)
{
    return labelText(text).replace(QLatin1Char('\n'), QLatin1String("<br>"));
}

} // namespace

QString messageLabelMarkup(const QString& text)
{
    static const QRegularExpression web(
        QStringLiteral("(\\b(https?|ftp):\\/\\/[-a-zA-Z0-9+&@#\\/%?=~_|!:,.;]*"
                       "[-a-zA-Z0-9+&@#\\/%=~_|])"));
    static const QRegularExpression www(QStringLiteral("(^|\\s)(www\\.[\\S]+(\\b|$))"));
    static const QRegularExpression mail(
        QStringLiteral("\\b([a-zA-Z0-9\\._%+-]+@[a-zA-Z0-9\\.-]+\\.[a-zA-Z]{2,4})\\b"));

    std::vector<Link> links;
    findLinks(&links, text, web, 1, QString());
    findLinks(&links, text, www, 2, QStringLiteral("http://"));
    findLinks(&links, text, mail, 1, QStringLiteral("mailto:"));
    std::sort(links.begin(), links.end(),
              [](const Link& a, const Link& b) { return a.start < b.start; });

    QString out;
    int done = 0;
    for (const Link& link : links) {
        out += plainPiece(text.mid(done, link.start - done));
        const QString shown = text.mid(link.start, link.length);
        if (allowedTarget(link.target))
            out += QLatin1String("<a href=\"") + attributeTarget(link.target) +
                   QLatin1String("\">") + plainPiece(shown) + QLatin1String("</a>");
        else
            out += plainPiece(shown);
        done = link.start + link.length;
    }
    out += plainPiece(text.mid(done));
    return out;
}

QString messageLabelPictureAddress(const QString& text)
{
    static const QRegularExpression picture(
        QStringLiteral("(https|ftp|http)[^\\s]*[.](jpg|JPG|gif|png|jpeg)"));
    const QRegularExpressionMatch match = picture.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

} // namespace Ui
} // namespace PcClient
