// Reads arbitrary bytes as a meeting-link argument and as an opened URL: the parser stays inside
// its input, keeps its buffers terminated, and printing masks every guest password.
#include "clients/pc/ui/call_setup/link.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy: reading past the input is caught by the sanitizer.
    char* text = static_cast<char*>(malloc(size ? size : 1));
    memcpy(text, data, size);
    PcClient::Ui::LinkState state;
    PcClient::Ui::linkStateClear(&state);
    PcClient::Ui::linkParseText(&state, text, unsigned(size));
    if (strnlen(state.guestJid, 256) > 255 || strnlen(state.guestPassword, 256) > 255)
        abort();
    if (state.url.toUtf8().size() > 255)
        abort();
    free(text);

    const std::string argument(reinterpret_cast<const char*>(data),
                               strnlen(reinterpret_cast<const char*>(data), size));
    PcClient::Ui::linkParseText(&state, argument.data(), unsigned(argument.size()));
    // Printing keeps no guest password behind a part's "guestPw=".
    const std::string logged = PcClient::Ui::linkTextForLog(argument.c_str());
    for (size_t at = logged.find("guestPw="); at != std::string::npos;
         at = logged.find("guestPw=", at + 1)) {
        const char before = at ? logged[at - 1] : '&';
        if ((before == '&' || before == '?' || before == '"') &&
            logged.compare(at + 8, 3, "***") != 0)
            abort();
    }

    PcClient::Ui::linkParseQuery(&state, QUrl(QString::fromUtf8(argument.c_str())));
    if (strnlen(state.guestJid, 256) > 255 || strnlen(state.guestPassword, 256) > 255)
        abort();
    return 0;
}
