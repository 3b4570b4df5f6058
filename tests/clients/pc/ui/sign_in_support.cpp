#include "sign_in_support.h"

#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/models_facade.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "ui_test_support.h"

#include <QCoreApplication>
#include <QWidget>

#include <cstring>

namespace uitest {

bool signIn(unsigned short port)
{
    bool connected = false;
    bool discovered = false;
    QObject::connect(PcClient::Models::getEventHandler(),
                     &PcClient::Models::ModelEventHandler::signalManagementServerDiscovered,
                     [&discovered](uint32_t) { discovered = true; });
    QObject::connect(PcClient::Ui::eventCannon, &PcClient::Ui::UiEventCannon::xmppConnected,
                     [&connected] { connected = true; });
    // The test CA is not trusted: the user accepts the server's certificate.
    QObject::connect(PcClient::Ui::eventCannon,
                     &PcClient::Ui::UiEventCannon::xmppCertificateFailure,
                     [](Ssl::hostnameValidationResult, Ssl::certificateStatus) {
                         PcClient::Xmpp::acceptBadCertificate(true);
                     });
    PcClient::Xmpp::setJid("user@localhost");
    PcClient::Xmpp::setPassword("pw");
    PcClient::Xmpp::setServerAddress("127.0.0.1", port);
    PcClient::Xmpp::tryConnect(true);
    // Directory searches and look-ups go to the management server once it is known.
    const bool done = runUntil([&] { return connected && discovered; });
    QObject::disconnect(PcClient::Ui::eventCannon, nullptr, nullptr, nullptr);
    QObject::disconnect(PcClient::Models::getEventHandler(), nullptr, nullptr, nullptr);
    return done;
}

void signOut(QWidget* window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete window;
    PcClient::Xmpp::disconnect();
    runUntil([] { return !PcClient::Xmpp::isConnecting(); }, std::chrono::milliseconds(2000));
}

PcClient::Models::Call* findCall(const ZvGuid& instance)
{
    struct Finder : ClientCore::Models::ServerObjectListEnumerator
    {
        void object(ClientCore::Models::ServerObject* o) override
        {
            if (std::memcmp(o->getConferenceInstanceGuid()->bytes, m_instance.bytes, 16) == 0)
                m_found =
                    static_cast<PcClient::Models::Call*>(static_cast<ClientCore::Models::Call*>(o));
        }
        ZvGuid m_instance;
        PcClient::Models::Call* m_found = nullptr;
    } finder;
    finder.m_instance = instance;
    PcClient::Models::getCallList()->enumerate(&finder);
    return finder.m_found;
}

} // namespace uitest
