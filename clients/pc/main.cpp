// The desktop client's entry point: identity, command line, log files, the foundation services,
// the media side and the crash handler in a fixed order, then the Qt user interface.
#include "client_core/media/media_factory.h"
#include "client_core/os/os.h"
#include "clients/pc/entry/entry_point.h"
#include "clients/pc/models/model_base.h"
#include "clients/pc/models/model_event_handler.h"
#include "clients/pc/models/version_string.h"
#include "clients/pc/ui/shell/ui_startup.h"
#include "clients/pc/ui/startup/brand_style.h"
#include "clients/pc/ui/startup/single_instance.h"
#include "clients/pc/xmpp/certificates.h"
#include "clients/pc/xmpp/pc_xmpp.h"
#include "clients/pc/xmpp/pc_zv_control.h"
#include "common/crash_report/crash_handler.h"
#include "common/dns_resolver/dns_resolver.h"
#include "common/logging/logging_hub.h"
#include "common/memory_allocator/memory_allocator_provider.h"
#include "common/memory_allocator/memory_allocator_provider_advanced.h"
#include "common/memory_allocator/memory_allocator_provider_basic.h"
#include "common/network_interface/network_interface.h"
#include "common/network_socket/network_socket.h"
#include "common/zv_environment/zv_environment.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_ssl/ssl.h"
#include "common/zv_timer/zv_timer.h"
#include "media/media_framework/media_framework.h"

#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <cstring>

namespace {

const unsigned MAX_INTERFACES = 30;

// The options, the identity and the default wire log's name live for the whole run: the slots
// and the media side keep pointers into them.
PcClient::StartOptions g_options;
char g_xmppLogName[256];
InterfaceStatus g_interfaces[MAX_INTERFACES];

} // namespace

int main(int argc, char** argv)
{
    // Whole lines reach a log file or pipe as they are printed, in order with what the
    // program's other output and its peers show.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // 1. Defaults.
    strcpy(PcClient::Ui::versionStringBuffer, "unknown");
    PcClient::Ui::versionString = PcClient::Ui::versionStringBuffer;
    PcClient::clearLogSlots();

    // 2. Command line.
    if (!PcClient::parseOptions(argc, argv, &g_options, PcClient::Ui::versionStringBuffer))
        return -1;

    // 3. The bundle's identity, beside the executable.
    const QByteArray folder = PcClient::Ui::executableFolder().toLocal8Bit();
    PcClient::readBundleIdentity(folder.constData(), PcClient::Ui::versionStringBuffer,
                                 g_options.brand, g_options.application);

    // 4. From here the caches folder is known.
    ClientCore::Os::setAppIdentifier(g_options.brand, g_options.application);

    // One client per user: a later start hands its arguments to the running one.
    if (PcClient::Ui::passToRunningInstance(g_options.brand, g_options.application, argc, argv))
        return 0;

    // 5. The wire log: xmppLog.txt in the caches folder unless the command line chose one.
    g_xmppLogName[0] = '=';
    ClientCore::Os::writePath(g_xmppLogName + 1, sizeof(g_xmppLogName) - 1, "xmppLog.txt",
                              ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE);
    printf("Log file is %s\n", g_xmppLogName);
    if (!g_options.xmppLogGiven)
        g_options.xmppLog = PcClient::getFileFromName(g_xmppLogName);

    // 6. Foundation.
    zv_native_environment_initialise();
    MemoryAllocatorProvider::initialise();
    MemoryAllocator* root = MemoryAllocatorProviderBasic::Create(16);
    zv_environment_initialise_multithreading(root);
    zv_environment_initialise_networking();
    zv_environment_initialise_mutex_debug(true);

    // 7. Crash and media debug paths.
    char caches[256];
    ClientCore::Os::writePath(caches, sizeof(caches), "",
                              ClientCore::Os::FILESYSTEM_PATH_TYPE_CACHE);
    // The media engine joins its file names straight onto its folder: it takes a trailing
    // separator.
    char mediaCaches[sizeof(caches) + 1];
    snprintf(mediaCaches, sizeof(mediaCaches), "%s%s", caches,
             caches[0] != '\0' && caches[strlen(caches) - 1] != '/' ? "/" : "");
    mf_set_debug_file_path(mediaCaches, g_options.brand);
    crash_handler_set_path(caches, g_options.brand);
    crash_handler_set_debug_callback(PcClient::crashDebugCallback, nullptr);
    enable_crash_handler(false);
    printf("Enabled Crash Handler!\n");
    fflush(stdout);

    // 8, 9. Resources and the brand.
    PcClient::Ui::loadResources(argv[0]);
    ClientCore::Branding::BrandingData* branding =
        new ClientCore::Branding::BrandingData(PcClient::Ui::initBranding());

    // 10. Timers, TLS, sockets and the logging hub.
    zv_timer_init();
    Ssl::initialise(true, nullptr, false);
    NetworkSocket::initialise(MemoryAllocatorProviderAdvanced::Create(root, "NetworkSocket"),
                              nullptr);
    LoggingHub* hub =
        LoggingHub::Create(MemoryAllocatorProviderAdvanced::Create(root, "logging"), "logging hub");
    LoggingInterface* logger = hub->createLogger("ClientCoreMediaLogger");
    hub->registerSink(nullptr, PcClient::consoleLogSink);

    // 11. Local interfaces.
    for (InterfaceStatus& record : g_interfaces)
        record = InterfaceStatus();
    unsigned preferred = 0;
    const unsigned count =
        get_local_addresses(g_interfaces, MAX_INTERFACES, &preferred, nullptr, nullptr);

    // 12, 13. The media side.
    MemoryAllocator* mediaAllocator =
        MemoryAllocatorProviderAdvanced::Create(root, "ClientCoreMedia");
    ZvRandom::initialise();
    Dns::startResolver(nullptr);
    ClientCore::Media::init(g_interfaces, count, preferred, mediaAllocator, logger,
                            g_options.remoteCamera);

    // 14. Interface changes, on the operating system's event thread from now on.
    update_interface_history();
    ClientCore::Os::listenForInterfaceChanges(new PcClient::InterfaceEventHandler());

    // 15 to 21. The user interface, the XMPP client and the models.
    printf("Xmpp logging to %p\n", static_cast<void*>(g_options.xmppLog));
    fflush(stdout);
    PcClient::Ui::init(argc, argv, g_options.brand, g_options.application, hub);
    // The desktop shows every window's title followed by this name.
    if (g_options.instanceName[0])
        QGuiApplication::setApplicationDisplayName(QString::fromUtf8(g_options.instanceName));
    PcClient::Certificates::init();
    PcClient::Xmpp::init(g_options.xmppLog);
    PcClient::ZvControl::init(g_options.zvControlLogging, g_options.mixhall);
    PcClient::Models::init(g_options.modelLogging, g_options.modelReferenceDebug);
    PcClient::Models::ModelBase::setBrandingOptions(*branding);

    // 22, 23. The event loop; nothing else is torn down.
    const int result = PcClient::Ui::run(argc, argv);
    delete branding;
    return result;
}
