#include "clients/pc/ui/call_setup/link.h"

#include "common/text_utils/zv_string.h"
#include "common/text_utils/zv_text_coding.h"

#include <QUrl>
#include <QUrlQuery>

#include <cstring>

namespace PcClient {
namespace Ui {

namespace {

// Copies at most the buffer's room less the terminator.
void copyCut(char* out, unsigned long cap, const char* text, unsigned long length)
{
    if (length > cap - 1)
        length = cap - 1;
    memcpy(out, text, length);
    out[length] = 0;
}

bool startsWith(const char* part, unsigned length, const char* key)
{
    const unsigned keyLength = unsigned(strlen(key));
    return length >= keyLength && memcmp(part, key, keyLength) == 0;
}

// A GUID text that does not parse leaves the GUID null, so nothing is joined by mistake.
void parseGuid(ZvGuid* guid, const char* text, unsigned length)
{
    if (length > ZV_GUID_STRING_SIZE || !zv_guid_from_string(guid, text, length))
        zv_guid_clear(guid);
}

// The longest prefix of text whose UTF-8 form fits maxBytes, cut between characters. Each
// invalid byte of the decoded value became U+FFFD, three bytes, so a value that fitted its
// buffer can come out longer.
QString cutToUtf8Size(const QString& text, int maxBytes)
{
    int bytes = 0;
    int units = 0;
    while (units < text.size()) {
        const QChar c = text.at(units);
        int width = 1;
        int size = 1;
        if (c.isHighSurrogate() && units + 1 < text.size() && text.at(units + 1).isLowSurrogate()) {
            width = 2;
            size = 4;
        } else if (c.unicode() >= 0x800) {
            size = 3;
        } else if (c.unicode() >= 0x80) {
            size = 2;
        }
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        units += width;
    }
    return units == text.size() ? text : text.left(units);
}

} // namespace

void linkStateClear(LinkState* state)
{
    state->url.clear();
    state->numericId.clear();
    zv_guid_clear(&state->guid);
    state->passcode.clear();
    state->screenShare = false;
    linkClearGuest(state);
}

bool linkHasGuest(const LinkState* state)
{
    return state->guestJid[0] && state->guestPassword[0];
}

void linkClearGuest(LinkState* state)
{
    state->guestJid[0] = 0;
    state->guestPassword[0] = 0;
}

void uriSplitFn(void* user, const char* part, unsigned length, bool, bool)
{
    LinkState* state = static_cast<LinkState*>(user);
    if (length < 5)
        return;
    if (startsWith(part, length, "url=")) {
        char decoded[256];
        writeURLEncodedAsAscii(decoded, sizeof(decoded), part + 4, length - 4);
        state->url = cutToUtf8Size(QString::fromUtf8(decoded), int(sizeof(decoded)) - 1);
        return;
    }
    if (length < 6)
        return;
    if (startsWith(part, length, "guid=")) {
        parseGuid(&state->guid, part + 5, length - 5);
    } else if (startsWith(part, length, "numericId=")) {
        if (length >= 11)
            state->numericId = QString::fromLatin1(part + 10, int(length - 10));
    } else if (startsWith(part, length, "passcode=")) {
        if (length >= 10)
            state->passcode = QString::fromLatin1(part + 9, int(length - 9));
    } else if (startsWith(part, length, "guestJid=")) {
        if (length >= 10)
            writeURLEncodedAsAscii(state->guestJid, sizeof(state->guestJid), part + 9, length - 9);
    } else if (startsWith(part, length, "guestPw=")) {
        if (length >= 9)
            copyCut(state->guestPassword, sizeof(state->guestPassword), part + 8, length - 8);
    } else if (length == 16 && startsWith(part, length, "screenShare=true")) {
        state->screenShare = true;
    }
}

void linkParseText(LinkState* state, const char* text, unsigned length)
{
    zv_string_separate(text, length, uriSplitFn, state, '&', false);
}

void linkParseQuery(LinkState* state, const QUrl& url)
{
    const QUrlQuery query(url);
    state->url = query.queryItemValue("url");
    const QByteArray guid = query.queryItemValue("guid").toLatin1();
    parseGuid(&state->guid, guid.constData(), unsigned(guid.size()));
    state->numericId = query.queryItemValue("numericId");
    state->passcode = query.queryItemValue("passcode");
    state->screenShare = query.queryItemValue("screenShare") == QLatin1String("true");
    const QByteArray jid = query.queryItemValue("guestJid").toUtf8();
    writeURLEncodedAsAscii(state->guestJid, sizeof(state->guestJid), jid.constData(),
                           unsigned(jid.size()));
    const QByteArray password = query.queryItemValue("guestPw").toUtf8();
    copyCut(state->guestPassword, sizeof(state->guestPassword), password.constData(),
            unsigned(password.size()));
}

std::string linkTextForLog(const char* argument)
{
    std::string out;
    const char* p = argument;
    while (*p) {
        // A part starts the argument or follows its "?", "&" or an opening quote.
        const bool partStart = p == argument || p[-1] == '&' || p[-1] == '?' || p[-1] == '"';
        if (partStart && strncmp(p, "guestPw=", 8) == 0) {
            // A quoted part runs to its closing quote, "&" included.
            const char end = p != argument && p[-1] == '"' ? '"' : '&';
            out.append("guestPw=***");
            p += 8;
            while (*p && *p != end)
                ++p;
            continue;
        }
        out.push_back(*p++);
    }
    return out;
}

} // namespace Ui
} // namespace PcClient
