#include "clients/pc/ui/call/stream_choice.h"

namespace PcClient {
namespace Ui {

bool streamOffers(const ClientCore::Models::MediaStream* stream, ZvMessages::Layout layout)
{
    return stream && layout < 32 && (stream->getAvailableLayouts() & (1u << layout)) != 0;
}

// Stream picker.

StreamPicker::StreamPicker(ZvMessages::Layout preferredLayout, bool userChoice,
                           bool separatePresentation, Models::PARTICIPATION_MODE mode)
    : m_preferredLayout(preferredLayout), m_userChoice(userChoice),
      m_separatePresentation(separatePresentation), m_mode(mode), m_stream(nullptr),
      m_layout(ZvMessages::LAYOUT_NONE)
{
}

bool StreamPicker::isLayoutBetter(ZvMessages::Layout a, ZvMessages::Layout b)
{
    if (b == ZvMessages::LAYOUT_COMBINED)
        return false;
    return !(b == ZvMessages::LAYOUT_PRESENTATION && a != ZvMessages::LAYOUT_PRESENTATION);
}

void StreamPicker::pick(Models::MediaStream* stream, ZvMessages::Layout layout)
{
    m_stream = stream;
    m_layout = layout;
}

void StreamPicker::stream(ClientCore::Models::MediaStream* core)
{
    using namespace ZvMessages;
    auto* s = dynamic_cast<Models::MediaStream*>(core);
    if (!s)
        return;
    // An audio-only choice picks nothing; a satisfied choice stays on its first stream.
    if (m_userChoice && (m_preferredLayout == LAYOUT_NONE || m_layout == m_preferredLayout))
        return;
    if (m_userChoice && streamOffers(s, m_preferredLayout)) {
        pick(s, m_preferredLayout);
        return;
    }
    const bool presentation = streamOffers(s, LAYOUT_PRESENTATION);
    const bool combined = streamOffers(s, LAYOUT_COMBINED);
    if ((presentation || combined) && !m_separatePresentation) {
        if (m_mode == Models::PARTICIPATION_MODE_JOIN)
            pick(s, LAYOUT_PRESENTATION);
        else if (combined)
            pick(s, LAYOUT_COMBINED);
        else if (m_layout != LAYOUT_COMBINED)
            pick(s, LAYOUT_PRESENTATION);
        return;
    }
    if (m_mode != Models::PARTICIPATION_MODE_JOIN_ALTERNATE)
        return;
    Layout best = LAYOUT_NONE;
    for (Layout people : {LAYOUT_OVERLAID, LAYOUT_ALL_EQUAL, LAYOUT_SPEAKER_ONLY}) {
        if (streamOffers(s, people)) {
            best = people;
            break;
        }
    }
    if (best != LAYOUT_NONE && m_layout != LAYOUT_PRESENTATION && m_layout != LAYOUT_COMBINED)
        pick(s, best);
}

// Stream finder.

StreamFinder::StreamFinder(ZvMessages::Layout wantedLayout, Models::MediaStream* excluded)
    : m_found(nullptr), m_foundLayout(ZvMessages::LAYOUT_NONE), m_wantedLayout(wantedLayout),
      m_excluded(excluded)
{
}

void StreamFinder::stream(ClientCore::Models::MediaStream* core)
{
    auto* s = dynamic_cast<Models::MediaStream*>(core);
    if (!s || s == m_excluded || !s->hasVideo() || !streamOffers(s, m_wantedLayout))
        return;
    m_found = s;
    m_foundLayout = m_wantedLayout;
}

} // namespace Ui
} // namespace PcClient
