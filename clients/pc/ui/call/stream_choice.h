// Choosing the call's streams: StreamPicker and StreamFinder are plain enumerators over a call's
// streams (fed by ServerObject::enumerateMediaStreams, in the call's stream order): the picker
// chooses the main stream and its layout, the finder the last stream with video offering one
// layout. The call view chooses with them; the layout picker shows what they offer.
#pragma once

#include "clients/pc/models/call_bridges.h"
#include "clients/pc/models/endpoint_bridges.h"

#include "client_core/models/server_object.h"

namespace PcClient {
namespace Ui {

// True when the stream offers the layout (bit n of its layout set).
bool streamOffers(const ClientCore::Models::MediaStream* stream, ZvMessages::Layout layout);

// Picks the main stream and layout: a valid user choice wins; else a presentation (Combined
// before Presentation) unless it is shown separately; else, in mode 2, the last stream offering
// a people layout (Overlaid, All equal, Speaker only in that order of preference).
class StreamPicker : public ClientCore::Models::MediaStreamListEnumerator
{
public:
    StreamPicker(ZvMessages::Layout preferredLayout, bool userChoice, bool separatePresentation,
                 Models::PARTICIPATION_MODE mode);

    void stream(ClientCore::Models::MediaStream* stream) override;
    Models::MediaStream* getStream() const { return m_stream; }
    ZvMessages::Layout getLayout() const { return m_layout; }
    // False when b is Combined; otherwise true unless b is Presentation and a is not.
    static bool isLayoutBetter(ZvMessages::Layout a, ZvMessages::Layout b);

private:
    void pick(Models::MediaStream* stream, ZvMessages::Layout layout);

    ZvMessages::Layout m_preferredLayout;
    bool m_userChoice;
    bool m_separatePresentation;
    Models::PARTICIPATION_MODE m_mode;
    Models::MediaStream* m_stream;
    ZvMessages::Layout m_layout;
};

// The last stream with video that offers the wanted layout, skipping the excluded one.
class StreamFinder : public ClientCore::Models::MediaStreamListEnumerator
{
public:
    StreamFinder(ZvMessages::Layout wantedLayout, Models::MediaStream* excluded);

    void stream(ClientCore::Models::MediaStream* stream) override;

    Models::MediaStream* m_found;
    ZvMessages::Layout m_foundLayout;
    ZvMessages::Layout m_wantedLayout;
    Models::MediaStream* m_excluded;
};

} // namespace Ui
} // namespace PcClient
