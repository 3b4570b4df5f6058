// Crash file names for the tests: a run x without a crash, a run y that crashed at z, and a
// later run that crashed at w, as they sort in a crash folder.
#pragma once

namespace crashtest {

const char* const kLogX = "orvik_20260101_080000_log.txt";
const char* const kLogY = "orvik_20260102_080000_log.txt";
const char* const kXmlZ = "orvik_20260102_090000_a_xml.txt";
const char* const kXmppZ = "orvik_20260102_090000_a_xmpp.txt";
const char* const kXmpp2Z = "orvik_20260102_090000_a_xmpp2.txt";
const char* const kDumpZ = "orvik_20260102_090000_coredump.dmp";
const char* const kLogW = "orvik_20260103_080000_log.txt";
const char* const kXmlW = "orvik_20260103_090000_a_xml.txt";
const char* const kDumpW = "orvik_20260103_090000_coredump.dmp";
// A dump that kept the name its writer gave it.
const char* const kRawDump = "0A1B2C3D-0000-1111-2222-333344445555.dmp";

} // namespace crashtest
