#include "signed_in_suite.h"

#include "clients/pc/ui/shell/main_window.h"
#include "common/text_utils/zv_string.h"
#include "login_test_support.h"
#include "sign_in_support.h"

#include <QSettings>

namespace uitest {

ZvTestServer::ServerBehaviour SignedInSuite::create(const char* pubsub)
{
    logintest::initProcess();
    server = new ZvTestServer::TestConferencingServer();
    ZvTestServer::ServerBehaviour b = ZvTestServer::ServerBehaviour::management();
    b.m_preHello = ZvTestServer::Reply::answer();
    zv_string_copy(b.m_helloResponse.m_pubsubServer, 256, pubsub);
    return b;
}

bool SignedInSuite::start(const char* management, const ZvTestServer::ServerBehaviour& behaviour,
                          bool withPublisher)
{
    server->addServer(management, behaviour);
    server->setTls(true);
    if (!server->start({"user", "other"})) {
        error = server->error();
        return false;
    }
    if (withPublisher)
        publisher = new ZvTestServer::ConferencePublisher(*server, management);
    return true;
}

bool SignedInSuite::openWindow()
{
    if (window)
        return true;
    QSettings().clear();
    if (!signIn(server->port()))
        return false;
    window = uitest::newMainWindow();
    window->show();
    return true;
}

void SignedInSuite::finish()
{
    if (window) {
        signOut(window);
        window = nullptr;
    }
    delete publisher;
    publisher = nullptr;
    delete server;
    server = nullptr;
}

} // namespace uitest
