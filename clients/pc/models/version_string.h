// The program's version text: "unknown" until the start-up replaces it from the command line or
// the bundle's identity. Other modules read it through the pointer.
#pragma once

namespace PcClient {
namespace Ui {

extern char versionStringBuffer[256];
extern char* versionString;

} // namespace Ui
} // namespace PcClient
