// The call view's sounds through the client's one player, against a private sound server whose
// monitor is recorded: the ringback loops from outgoing state 2 until state 0, 1 or 3 or the
// view's end; answering while taking part plays the join sound; leaving plays the leave sound;
// each is heard at the sound server.
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/call/call.h"
#include "clients/pc/ui/startup/sound_player.h"
#include "clients/pc/ui/startup/sounds.h"
#include "tests/client_core/models/support/server_object_support.h"
#include "tests/support/pulse_daemon.h"
#include "tests/support/test_support.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace PcClient::Ui;
namespace Pc = PcClient::Models;
namespace Core = ClientCore::Models;

TEST(CallViewSounds, RingbackJoinAndLeave)
{
    uitest::initDesktop();
    if (!zvtest::haveProgram("pulseaudio"))
        GTEST_SKIP() << "no pulseaudio";
    uitest::initCompiledSounds();
    zvtest::PulseDaemon pulse;
    std::string why;
    ASSERT_TRUE(pulse.start(&why)) << why;
    zvtest::MonitorRecorder recorder;
    const bool recording = zvtest::haveProgram("parec");
    if (recording) {
        ASSERT_TRUE(recorder.start(pulse, &why)) << why;
    }
    // Whether sound reached the server's sink after `mark` (the event loop runs meanwhile).
    auto heardSince = [&](size_t mark) {
        return !recording || uitest::runUntil([&] { return recorder.heardSince(mark, 100, 0); },
                                              std::chrono::milliseconds(10000));
    };
    QSettings().remove("sounds"); // every switch on
    loadSounds();
    ASSERT_NE(nullptr, soundPlayer);

    modeltest::FakeDeviceEntry device;
    device.m_active = modeltest::guidOf(0x61);
    device.m_instance = modeltest::guidOf(0x62);
    device.m_name = "Ringing out";
    Core::Call* core;
    {
        modeltest::HubLock lock(Pc::getUserModels());
        Core::Call::CreateAttributes attributes = {nullptr, &device, nullptr};
        core = Core::createCall(Pc::getUserModels(), {&device, __FILE__, __LINE__}, &attributes);
    }
    auto* call = dynamic_cast<Pc::Call*>(core);
    ASSERT_NE(nullptr, call);
    const auto none = ClientCore::Models::OUTGOING_CALL_STATE_NONE;
    const auto calling = ClientCore::Models::OUTGOING_CALL_STATE_CALLING;
    const auto ringing = ClientCore::Models::OUTGOING_CALL_STATE_RINGING;
    const auto answered = ClientCore::Models::OUTGOING_CALL_STATE_CONNECTED;
    {
        CallView view(call, nullptr);
        // Ringing loops until the state falls back to 0 or 1.
        for (auto back : {none, calling}) {
            const size_t mark = recorder.mark();
            Q_EMIT call->signalOutgoingStateChanged(ringing, back);
            EXPECT_TRUE(soundPlayer->isPlaying()) << "ringback before " << back;
            EXPECT_TRUE(heardSince(mark)) << "ringback heard " << recorder.log();
            Q_EMIT call->signalOutgoingStateChanged(back, ringing);
            EXPECT_FALSE(soundPlayer->isPlaying()) << "stopped by " << back;
        }
        // Answered while not taking part: the ringback stops, nothing else plays.
        Q_EMIT call->signalOutgoingStateChanged(ringing, calling);
        Q_EMIT call->signalOutgoingStateChanged(answered, ringing);
        EXPECT_FALSE(soundPlayer->isPlaying());
        // Ringing again; the view's end stops it.
        Q_EMIT call->signalOutgoingStateChanged(ringing, answered);
        EXPECT_TRUE(soundPlayer->isPlaying());
    }
    EXPECT_FALSE(soundPlayer->isPlaying()) << "the view's end stops the ringback";
    {
        CallView view(call, nullptr);
        view.joinConference(Pc::PARTICIPATION_MODE_JOIN_ALTERNATE);
        Q_EMIT call->signalOutgoingStateChanged(ringing, calling);
        size_t mark = recorder.mark();
        Q_EMIT call->signalOutgoingStateChanged(answered, ringing);
        EXPECT_TRUE(soundPlayer->isPlaying()) << "the join sound";
        EXPECT_TRUE(heardSince(mark)) << "the join sound heard";
        EXPECT_TRUE(uitest::runUntil([] { return !soundPlayer->isPlaying(); },
                                     std::chrono::milliseconds(10000)))
            << "the join sound ends by itself";
        mark = recorder.mark();
        view.leave();
        EXPECT_TRUE(soundPlayer->isPlaying()) << "the leave sound";
        EXPECT_TRUE(heardSince(mark)) << "the leave sound heard";
    }
    stopLoop(0);
    unloadSounds();
    delete soundPlayer;
    soundPlayer = nullptr;
    {
        modeltest::HubLock lock(Pc::getUserModels());
        core->signalRelease(&device, __FILE__, __LINE__);
    }
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

} // namespace
