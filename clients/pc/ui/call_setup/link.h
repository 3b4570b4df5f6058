// Meeting links: the parameters of a start-up or relaunch argument beginning with "?" (parts
// "key=value" separated by "&") or the query of a link the desktop asks the program to open.
// Plain functions over one record, so the main window, the tests and the fuzzer share them.
//
// How to use:
// 1. linkStateClear(&state) once.
// 2. linkParseText(&state, text, length) for an argument without its "?", or
//    linkParseQuery(&state, url) for an opened link (every known item is overwritten).
// 3. linkTextForLog(argument) before printing an argument: guest passwords become "***".
#pragma once

#include "common/zv_random/zv_guid.h"

#include <QString>

#include <string>

class QUrl;

namespace PcClient {
namespace Ui {

struct LinkState
{
    QString url;
    QString numericId;
    // Null unless a guid= part parsed.
    ZvGuid guid;
    QString passcode;
    bool screenShare;
    // NUL-terminated; empty means unset.
    char guestJid[256];
    char guestPassword[256];
};

void linkStateClear(LinkState* state);
bool linkHasGuest(const LinkState* state);
void linkClearGuest(LinkState* state);

// The field callback of zv_string_separate: stores one part in the LinkState that user points
// to. Parts too short for their key, unknown keys and quoted parts' quotes are ignored.
void uriSplitFn(void* user, const char* part, unsigned length, bool quoted, bool more);
// Splits text at "&" and stores each part.
void linkParseText(LinkState* state, const char* text, unsigned length);
// Reads the link items of an opened URL's query; a missing item counts as empty.
void linkParseQuery(LinkState* state, const QUrl& url);

// The argument with the value of every guestPw= part replaced by "***".
std::string linkTextForLog(const char* argument);

} // namespace Ui
} // namespace PcClient
