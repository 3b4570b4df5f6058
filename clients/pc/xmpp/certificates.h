// The process-wide list of accepted server certificates, over the desktop's file store.
//
// How to use:
// 1. init() once at start-up (main), before the first connection.
// 2. getCertificateList() on the UI thread; the list and its store live for the rest of the
//    process.
#pragma once

#include "client_core/models/certificate_list.h"

namespace PcClient {
namespace Certificates {

void init();
// Null before init().
ClientCore::Certificate::CertificateList* getCertificateList();

} // namespace Certificates
} // namespace PcClient
