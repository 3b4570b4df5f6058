#include "clients/pc/ui/startup/single_instance.h"

#include "client_core/qt_ui/qt_ui.h"
#include "clients/pc/ui/startup/main_window_access.h"
#include "clients/pc/ui/startup/ui_event_cannon.h"

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace PcClient {
namespace Ui {

namespace {

// A later start's arguments are small; anything longer is not from this program.
const int MAX_RELAUNCH_BYTES = 64 * 1024;
const int CONNECT_TIMEOUT_MS = 1000;

QLocalServer* g_instanceServer = nullptr;

bool isLink(const QString& argument)
{
    if (argument.startsWith('-'))
        return false;
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && argument.contains(':');
}

// Reads one later start's arguments: each ends with a NUL, the sender closes when done.
void serveRelaunch(QLocalSocket* socket)
{
    auto* received = new QByteArray();
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, received]() {
        received->append(socket->readAll());
        if (received->size() > MAX_RELAUNCH_BYTES) {
            received->clear();
            socket->abort();
        }
    });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, [socket, received]() {
        received->append(socket->readAll());
        const bool empty = received->isEmpty(); // a probe, not a start
        QStringList arguments;
        if (received->size() <= MAX_RELAUNCH_BYTES && received->endsWith('\0')) {
            const QList<QByteArray> parts = received->left(received->size() - 1).split('\0');
            for (const QByteArray& part : parts)
                arguments << QString::fromLocal8Bit(part);
        }
        delete received;
        socket->deleteLater();
        if (!empty)
            handleRelaunchArguments(arguments);
    });
}

} // namespace

QString singleInstanceSocketPath(const char* brand, const char* application)
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/')
        return QString();
    return QString::fromLocal8Bit(runtime) + "/" + QString::fromLatin1(brand) + "-" +
           QString::fromLatin1(application) + ".instance";
}

bool passToRunningInstance(const char* brand, const char* application, int argc, char** argv)
{
    const QString path = singleInstanceSocketPath(brand, application);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path, QIODevice::WriteOnly);
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS))
        return false;
    QByteArray message;
    for (int i = 1; i < argc; ++i) {
        message.append(argv[i]);
        message.append('\0');
    }
    if (message.isEmpty())
        message.append('\0'); // no arguments: an empty list, still a relaunch
    socket.write(message);
    const bool sent = socket.waitForBytesWritten(CONNECT_TIMEOUT_MS);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(CONNECT_TIMEOUT_MS);
    if (sent)
        printf("Handed the arguments to the running client\n");
    return sent;
}

void startSingleInstanceServer(const char* brand, const char* application)
{
    const QString path = singleInstanceSocketPath(brand, application);
    if (path.isEmpty() || g_instanceServer)
        return;
    g_instanceServer = new QLocalServer();
    g_instanceServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a client that ended without removing it answers nobody.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (!probe.waitForConnected(CONNECT_TIMEOUT_MS))
        QLocalServer::removeServer(path);
    probe.abort();
    if (!g_instanceServer->listen(path)) {
        printf("Single instance: cannot listen on %s\n", path.toLocal8Bit().constData());
        delete g_instanceServer;
        g_instanceServer = nullptr;
        return;
    }
    QObject::connect(g_instanceServer, &QLocalServer::newConnection, []() {
        while (QLocalSocket* socket = g_instanceServer->nextPendingConnection())
            serveRelaunch(socket);
    });
}

void handleRelaunchArguments(const QStringList& arguments)
{
    bool gotLink = false;
    for (const QString& argument : arguments) {
        if (isLink(argument)) {
            postToMainWindow(new EventUrlProvided(QUrl(argument)));
            gotLink = true;
        }
    }
    if (!gotLink)
        postToMainWindow(new EventProcessRestarted(arguments));
}

} // namespace Ui
} // namespace PcClient
