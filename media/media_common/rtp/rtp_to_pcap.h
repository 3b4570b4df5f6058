// Capture of the RTP packets the receivers see into a pcap file that packet analysers open
// directly: each packet goes inside fixed Ethernet, IPv4 and UDP headers (10.1.1.1 to itself),
// and the file starts with a SIP INVITE on port 800 whose SDP says that port 1002 carries Opus
// (payload type 98) and port 1000 carries H.264 (payload type 96).
//
// A file is opened when the first video packet arrives while capture is enabled, named
// "<base>_YYYYMMDD_HHMMSS.pcap" (UTC), and closed after 1.5 s without video (on the next packet)
// or 2.5 s (by a close thread that checks once a second); video resuming opens a new file.
// Every function may be called from any thread: the state is process-wide under one lock.
#pragma once

struct media_clock;
struct rtp_packet;

// The receivers compare the requested setting with the current one on each accepted packet and
// call rtp_to_pcap_write_enable when they differ.
extern bool debug_new_rtp_write_pcap;
extern bool debug_rtp_write_pcap;

static const unsigned RTP_TO_PCAP_NAME_SIZE = 512;

// Video packets go to port 1000 with payload type 96, others to 1002 with 98 (on a copy).
void rtp_to_pcap_write_rtp_packet(rtp_packet* pkt);
void rtp_to_pcap_finish();
// false closes an open file and stops capture; true starts it.
void rtp_to_pcap_write_enable(bool enable);
// The base of the file names (at most 511 characters kept); default: the media debug path
// followed by "recording".
void rtp_to_pcap_set_filename(const char* name);
// One round of the close thread: closes a file without video for more than 2.5 s.
void rtp_to_pcap_close_check();
// Replaces the clock of the capture (the default media environment's clock); for tests.
void rtp_to_pcap_set_clock(media_clock* clock);
