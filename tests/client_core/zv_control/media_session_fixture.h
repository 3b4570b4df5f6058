// A signed-in control client with the media sessions' thread running: the base of the media
// session tests. Each test keeps at most one session, destroyed and waited for at the end.
#pragma once

#include "client_core/zv_control/client_core_zv_control_media_sessions.h"
#include "client_core/zv_control/control_setup.h"
#include "tests/client_core/zv_control/control_test_support.h"

#include <gtest/gtest.h>

namespace controltest {

class MediaSessionFixture : public ControlFixture
{
protected:
    void SetUp() override
    {
        ControlFixture::SetUp();
        ClientCore::ZvControl::init(false, true, true);
        m_handlers = ClientCore::ZvControl::configureControlOnClient(m_connection);
        m_connection->wire();
    }
    void TearDown() override
    {
        if (m_session)
            m_session->destroy(false);
        idle();
        ClientCore::ZvControl::deleteControlHandlers(m_handlers);
        ControlFixture::TearDown();
    }
    void idle() { ASSERT_TRUE(ClientCore::ZvControl::waitForMediaSessionsIdle(20000)); }

    ClientCore::ZvControl::ControlHandlers* m_handlers = nullptr;
    ClientCore::ZvControl::MediaSession* m_session = nullptr;
};

} // namespace controltest
