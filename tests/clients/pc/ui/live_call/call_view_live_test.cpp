// test-labels: network
// The call view in a live call over the test conferencing server's relaying mix hall, with the
// desktop's real models and media side: what the hall records of each join mode.
#include "live_call_fixture.h"

#include "protocols/zv_media_messages/media_stream_layout.h"
#include "tests/clients/pc/ui/ui_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace livecall;
using ZvTestServer::XmlElement;

// The media a stream element names ("audio video whiteboard" in the element's order).
std::string mediaOf(const XmlElement& stream)
{
    std::string kinds;
    if (const XmlElement* media = stream.child("media"))
        for (const XmlElement& kind : media->m_children)
            kinds += (kinds.empty() ? "" : " ") + kind.m_name;
    return kinds;
}

// One selected stream: which of the hall's streams, its media, layout and display size.
struct Selected
{
    std::string stream; // "main", "extended" or the GUID
    std::string media;
    std::string layout;
    std::string size;
};

class CallViewLive : public LiveCallFixture
{
protected:
    // The streams of the hall's newest selection from this call.
    std::vector<Selected> lastSelection() const
    {
        std::vector<ZvTestServer::ReceivedRequest> all = hallRequests("streamSelection");
        std::vector<Selected> out;
        if (all.empty())
            return out;
        for (const XmlElement& stream : all.back().m_payload.m_children) {
            Selected s;
            const std::string guid = stream.attribute("guid");
            s.stream = guid == s_hall->mainStream()       ? "main"
                       : guid == s_hall->extendedStream() ? "extended"
                                                          : guid;
            s.media = mediaOf(stream);
            if (const XmlElement* configuration = stream.child("configuration")) {
                if (const XmlElement* layout = configuration->child("layout"))
                    s.layout = layout->attribute("type");
                if (const XmlElement* size = configuration->child("displaySize"))
                    s.size = size->attribute("width") + "x" + size->attribute("height");
            }
            out.push_back(s);
        }
        return out;
    }
    // The media of this client's newest advertisement ("" when it offers none).
    std::string advertised() const
    {
        std::vector<ZvTestServer::ReceivedRequest> all = hallRequests("streamAdvertisement");
        std::string kinds;
        if (!all.empty())
            for (const XmlElement& stream : all.back().m_payload.m_children)
                kinds += (kinds.empty() ? "" : " ") + mediaOf(stream);
        return kinds;
    }
    bool waitForSelection(const std::function<bool(const std::vector<Selected>&)>& condition)
    {
        return uitest::runUntil([&] { return condition(lastSelection()); },
                                std::chrono::milliseconds(20000));
    }
};

TEST_F(CallViewLive, JoinModesAsTheHallRecordsThem)
{
    // Mode 2: our audio and video go out, and the main stream is asked for with the layout the
    // view chose and the main display's size.
    ASSERT_TRUE(join(0x31, false));
    ASSERT_TRUE(waitForSelection([](const std::vector<Selected>& s) { return !s.empty(); }));
    std::vector<Selected> selection = lastSelection();
    ASSERT_EQ(1u, selection.size());
    EXPECT_EQ("main", selection[0].stream);
    EXPECT_NE(std::string::npos, selection[0].media.find("video"));
    EXPECT_NE(std::string::npos, selection[0].media.find("audio"));
    ASSERT_NE(nullptr, view()->mainStream().stream);
    EXPECT_EQ(ZvMessages::layoutName(view()->mainStream().layout), selection[0].layout);
    const QSize display = m_window->getVideoDisplaySize();
    EXPECT_EQ(std::to_string(display.width()) + "x" + std::to_string(display.height()),
              selection[0].size);
    EXPECT_EQ("audio video", advertised());
    TearDown();

    // Mode 1, someone presenting: only the presentation is asked for, nothing of ours offered.
    ZvTestServer::MixHallMediaScript presenting = relaying();
    presenting.m_presenting = true;
    SetUp();
    ASSERT_TRUE(join(0x32, true, presenting));
    ASSERT_TRUE(waitForSelection([](const std::vector<Selected>& s) {
        return s.size() == 1 && s[0].stream == "extended";
    })) << hallRequests("streamSelection").back().m_payload.toXml();
    selection = lastSelection();
    EXPECT_EQ("Presentation", selection[0].layout);
    EXPECT_EQ(std::string::npos, selection[0].media.find("audio"));
    EXPECT_EQ("", advertised());
}

} // namespace
