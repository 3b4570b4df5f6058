// Records for the media message-set tests: GUIDs, configurations and filled stream records.
#pragma once

#include "protocols/zv_media_messages/media_session_messages.h"
#include "protocols/zv_media_messages/media_stream_messages.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace zvmediatest {

inline ZvGuid guidOf(const char* text)
{
    ZvGuid guid;
    EXPECT_TRUE(zv_guid_from_string(&guid, text)) << text;
    return guid;
}

// A distinct GUID per number: 00000000-0000-0000-0000-0000000000nn.
inline ZvGuid guidNumber(unsigned n)
{
    ZvGuid guid{};
    guid.bytes[15] = (unsigned char)(n & 0xFF);
    guid.bytes[14] = (unsigned char)(n >> 8);
    return guid;
}

inline ZvMediaMessages::SelectedStreamConfiguration
configuration(uint32_t width, uint32_t height, uint32_t aspectWidth, uint32_t aspectHeight,
              uint32_t layout, uint32_t flags, uint8_t version)
{
    ZvMediaMessages::SelectedStreamConfiguration c{};
    c.m_displayWidth = width;
    c.m_displayHeight = height;
    c.m_aspectWidth = aspectWidth;
    c.m_aspectHeight = aspectHeight;
    c.m_layout = ZvMessages::Layout(layout);
    c.m_mediaFlags = flags;
    c.m_layoutVersion = version;
    return c;
}

// Offers compare byte for byte without their description pointers and TURN addresses; the
// addresses compare as addresses (an IPv4 address leaves bytes unused).
inline bool sameOffer(ZvMediaMessages::SessionOffer a, ZvMediaMessages::SessionOffer b)
{
    bool sameAddress =
        (!ipAddressIsValid(&a.m_turnServerAddress) && !ipAddressIsValid(&b.m_turnServerAddress)) ||
        ipAddressesEqual(&a.m_turnServerAddress, &b.m_turnServerAddress);
    a.m_sessionDescription = b.m_sessionDescription = nullptr;
    a.m_turnServerAddress = b.m_turnServerAddress = IpAddress();
    return sameAddress && zvmsgtest::sameRecord(a, b);
}

} // namespace zvmediatest
