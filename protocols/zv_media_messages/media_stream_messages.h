// ZvMediaMessages (namespace base + "/media"): the stream messages of a call's media session.
// The client advertises the streams it can send (streamAdvertisement), asks for the streams it
// wants (streamSelection; the server sends the same message to ask the client for its streams),
// shapes the streams it receives (streamConfiguration), reports its session status
// (sessionStatus) and sends DTMF digits (dtmfData). The offer and answer are in
// media_session_messages.h; the answer handlers in media_response_handlers.h.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill a record (StreamSelection::clear / StreamConfiguration::clear first) and write it with
//    its writer; the caller keeps the counts within MAX_STREAMS (writers write no more).
// 2. Server requests are read by the readers: the dispatcher asks canHandleMessage at the root,
//    feeds the payload, then calls the getter, which copies the record and returns true unless
//    the message was refused (nothing is copied then). A refusal prints one line. A reader that
//    has read no message yet refuses.
// Readers are reused for every message; one thread at a time.
#pragma once

#include "common/zv_random/zv_guid.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_media_messages/selected_stream_configuration.h"
#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_namespace.h"

#include <cstdint>

namespace ZvMediaMessages {

// Records.

struct ClientStreamAdvertisement
{
    ZvGuid m_destination; // the media session
    // A slot whose stream GUID is null is absent.
    ZvMessages::MediaStreamDetails m_mainAudio;
    ZvMessages::MediaStreamDetails m_mainVideo;
    ZvMessages::MediaStreamDetails m_extendedVideo;
};

struct StreamSelectionEntry
{
    ZvGuid m_streamGuid;
    uint32_t m_multiplexId;
    SelectedStreamConfiguration m_configuration;
};

struct StreamSelection
{
    enum { MAX_STREAMS = 3 };
    ZvGuid m_source; // the media session
    uint32_t m_count;
    StreamSelectionEntry m_streams[MAX_STREAMS];

    // Count 0, every entry zeroed with its GUID cleared, then the source cleared.
    static void clear(StreamSelection* selection);
};

struct StreamConfigurationEntry
{
    ZvGuid m_streamGuid;
    SelectedStreamConfiguration m_configuration;
};

struct StreamConfiguration
{
    enum { MAX_STREAMS = 3 };
    ZvGuid m_source; // the media session
    uint32_t m_count;
    StreamConfigurationEntry m_streams[MAX_STREAMS];

    // Every entry zeroed with its GUID cleared, the source cleared, count 0.
    static void clear(StreamConfiguration* configuration);
};

enum SESSION_STATUS_TYPE {
    SESSION_STATUS_TYPE_FULL = 0,
    SESSION_STATUS_TYPE_SCREEN_SHARE = 1,
};

struct MediaSessionStatusRequest
{
    ZvGuid m_guid;   // the media session
    uint32_t m_type; // SESSION_STATUS_TYPE
    bool m_audioEcho;
    bool m_audioMuted;
    bool m_videoMuted;
};

struct DtmfData
{
    ZvGuid m_guid;
    char m_digits[128]; // at most 127 digits
};

// The answers of these messages carry no payload.
struct ClientStreamAdvertisementResponse
{
};
struct StreamSelectionResponse
{
};
struct StreamConfigurationResponse
{
};
struct MediaSessionStatusResponse
{
};
struct DtmfDataResponse
{
};

// Writers: append the message to the buffer; they never fail (overflow shows in the buffer).
// Every text is escaped.

// One <media> per slot whose stream GUID is not null: main audio, main video, extended video.
void writeClientStreamAdvertisement(TextBuffer<char>* out,
                                    const ClientStreamAdvertisement* advertisement);
// <streams> with the first count entries (at most MAX_STREAMS), only when count is not 0.
void writeStreamSelection(TextBuffer<char>* out, const StreamSelection* selection);
void writeStreamConfiguration(TextBuffer<char>* out, const StreamConfiguration* configuration);
// A type other than full or screen share is written as an empty type.
void writeMediaSessionStatusRequest(TextBuffer<char>* out, const MediaSessionStatusRequest* status);
void writeDtmfData(TextBuffer<char>* out, const DtmfData* dtmf);

// The answers are empty IQ results: these write nothing.
void writeClientStreamAdvertisementResponse(TextBuffer<char>* out,
                                            const ClientStreamAdvertisementResponse* response);
void writeStreamSelectionResponse(TextBuffer<char>* out, const StreamSelectionResponse* response);
void writeStreamConfigurationResponse(TextBuffer<char>* out,
                                      const StreamConfigurationResponse* response);
void writeMediaSessionStatusResponse(TextBuffer<char>* out,
                                     const MediaSessionStatusResponse* response);
void writeDtmfDataResponse(TextBuffer<char>* out, const DtmfDataResponse* response);

// Readers.

// Reads streamAdvertisement: destination (required), and per <media> its type (mainAudio,
// mainVideo, extendedVideo: required, another word refuses), guid (required), controlMuxId
// (optional decimal) and its <layout> children into the slot's layout set (an unknown name
// adds bit 0).
class ClientStreamAdvertisementReader
    : public ZvMessageSet::MessageReader<ClientStreamAdvertisementReader, ClientStreamAdvertisement>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "streamAdvertisement";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing stream advertisement\n";

    ClientStreamAdvertisementReader();
    bool getAdvertisement(ClientStreamAdvertisement* advertisement) const
    {
        return copyRecord(advertisement);
    }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    ZvMessages::MediaStreamDetails* m_slot; // the <media> being read, or null
};

// Reads streamSelection: source (required); inside <streams>, per <stream> its guid and
// multiplexId (both required) and its <configuration> through the configuration reader given
// (not owned). A fourth stream is dropped with the line "Rx too many streams in stream
// selection"; the first three stay.
class StreamSelectionReader
    : public ZvMessageSet::MessageReader<StreamSelectionReader, StreamSelection>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "streamSelection";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing stream selection\n";

    explicit StreamSelectionReader(SelectedStreamConfigurationReader* configurationReader);
    bool getSelection(StreamSelection* selection) const { return copyRecord(selection); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    SelectedStreamConfigurationReader* m_configurationReader;
    bool m_inStreams;
    bool m_inStream;
    bool m_inConfiguration;
};

// Reads streamConfiguration: source (required); inside <streams>, per <stream> its guid
// (required) and its <configuration> through the configuration reader given (not owned). A
// fourth stream is dropped with the line "Rx too many streams in stream configuration".
class StreamConfigurationReader
    : public ZvMessageSet::MessageReader<StreamConfigurationReader, StreamConfiguration>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "streamConfiguration";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing stream configuration\n";

    explicit StreamConfigurationReader(SelectedStreamConfigurationReader* configurationReader);
    bool getConfiguration(StreamConfiguration* configuration) const
    {
        return copyRecord(configuration);
    }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
    void childEnd(unsigned depth, const char* name, unsigned long nameLength) override;

    SelectedStreamConfigurationReader* m_configurationReader;
    bool m_inStreams;
    bool m_inStream;
    bool m_inConfiguration;
};

// Reads sessionStatus: guid (required), type ("full" or "screenshare"; another word refuses,
// none means full), and the flags audioEcho, audioMuted, videoMuted from elements of those names
// at any depth.
class MediaSessionStatusReader
    : public ZvMessageSet::MessageReader<MediaSessionStatusReader, MediaSessionStatusRequest>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "sessionStatus";
    static constexpr const char* FOREIGN_ROOT_TEXT =
        "Unexpected element when parsing session status\n";

    bool getStatus(MediaSessionStatusRequest* status) const { return copyRecord(status); }

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readChild(unsigned depth, const char* nameSpace, unsigned long nameSpaceLength,
                   const char* name, unsigned long nameLength, const ElementAttribute* attributes,
                   unsigned attributeCount) override;
};

// Reads dtmfData: guid (required) and the root's text as the digits, joined when it arrives in
// pieces and kept to the first 127.
class DtmfDataReader : public ZvMessageSet::MessageReader<DtmfDataReader, DtmfData>
{
public:
    static constexpr const char* MESSAGE_NAMESPACE = ZV_NAMESPACE_MEDIA;
    static constexpr const char* MESSAGE_NAME = "dtmfData";
    static constexpr const char* FOREIGN_ROOT_TEXT = "Unexpected element when parsing dtmf data\n";

private:
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override;
    void readText(unsigned depth, const char* text, unsigned long length) override;
};

} // namespace ZvMediaMessages
