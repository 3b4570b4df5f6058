// A fixture for UI tests over the desktop's real models that also make core models on the hub
// themselves (calls from device-list entries, media streams): the desktop made locally, the
// core models kept and let go at the end under the hub's lock, as the desktop's deletion bracket
// wants, and the desktop models kept and released after them.
#pragma once

#include "clients/pc/models/models_facade.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "ui_test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace uitest {

class HubModelsTest : public ::testing::Test
{
protected:
    void SetUp() override { initDesktop(); }
    void TearDown() override
    {
        for (ClientCore::Models::Model* model : m_coreKept) {
            modeltest::HubLock lock(hub());
            model->signalRelease(this, __FILE__, __LINE__);
        }
        for (PcClient::Models::ModelBase* model : m_kept)
            model->release(this, __FILE__, __LINE__);
        deliver();
    }
    static ClientCore::Models::UserModels* hub() { return PcClient::Models::getUserModels(); }
    // Delivers what the models posted to the UI thread.
    static void deliver()
    {
        for (int i = 0; i < 4; ++i)
            QCoreApplication::sendPostedEvents();
    }

    // A call known to the hub from a device entry: named, with the participation's parameters.
    PcClient::Models::Call*
    makeCall(const ZvControlMessages::ConferenceParticipationParameters& parameters,
             unsigned char id, const std::string& name = "Call")
    {
        modeltest::FakeDeviceEntry device;
        device.m_active = modeltest::guidOf(id);
        device.m_instance = modeltest::guidOf(id + 1);
        device.m_name = name;
        device.m_parameters = parameters;
        ClientCore::Models::Call* call;
        {
            modeltest::HubLock lock(hub());
            ClientCore::Models::Call::CreateAttributes attributes = {nullptr, &device, nullptr};
            call = ClientCore::Models::createCall(hub(), {this, __FILE__, __LINE__}, &attributes);
            m_coreKept.push_back(call);
        }
        deliver();
        return dynamic_cast<PcClient::Models::Call*>(call);
    }

    // Core models made with this fixture as referrer, let go under the hub's lock.
    std::vector<ClientCore::Models::Model*> m_coreKept;
    // Desktop models referenced by this fixture.
    std::vector<PcClient::Models::ModelBase*> m_kept;
};

} // namespace uitest
