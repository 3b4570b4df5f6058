// ZvMediaMessagesV2 (namespace base + "/mediav2"): the stream messages of the second media
// message set. Each names its call and describes up to eight streams (back channels: four):
// which media a stream carries, whether it can be controlled or annotated, its layouts, and the
// back-channel streams (annotation, remote control) that refer to another stream.
//
// How to use (the pattern of protocols/zv_messages_common/message_set.h):
// 1. Fill a record (count at most the record's MAX_STREAMS; writers write no more) and write it.
// 2. Server messages: feed the payload to the reader; the getter copies the record and returns
//    true unless the message was refused (nothing is copied then). A refusal prints one line.
// The readers keep an element stack of ZvStack::SIZE levels: a deeper message, more stream
// entries than the record holds, a value that does not convert, an unknown stream type, a
// foreign root or a payload that ends inside the message refuses it.
// Readers are reused for every message; one thread at a time.
#pragma once

#include "common/xml/xml_parser_client.h"
#include "common/zv_random/zv_guid.h"
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_media_messages/selected_stream_configuration.h"
#include "protocols/zv_media_messages_v2/zv_stack.h"

#include <cstdint>

namespace ZvMediaMessagesV2 {

// Records.

enum STREAM_TYPE {
    STREAM_TYPE_MAIN = 0,
    STREAM_TYPE_EXTENDED = 1,
};

struct MediaStreamDetails
{
    ZvGuid m_streamGuid;
    uint32_t m_type; // STREAM_TYPE
    bool m_audio;
    bool m_video;
    bool m_whiteboard;
    bool m_annotatedVideo;
    uint32_t m_layouts; // layout set (bit n: ZvMessages::Layout n)
    bool m_controllable;
    bool m_annotatable;
};

struct StreamAdvertisement
{
    enum { MAX_STREAMS = 8 };
    ZvGuid m_call;
    MediaStreamDetails m_streams[MAX_STREAMS];
    uint32_t m_count;
};

// One media of a requested stream: present or not, and its multiplex id.
struct MediaSlot
{
    bool m_present;
    uint32_t m_multiplexId;
};

struct SelectedStream
{
    ZvGuid m_streamGuid;
    ZvMediaMessages::SelectedStreamConfiguration m_configuration;
    MediaSlot m_audio;
    MediaSlot m_video;
    MediaSlot m_whiteboard;
    MediaSlot m_annotatedVideo;
};

struct StreamSelection
{
    enum { MAX_STREAMS = 8 };
    // Every entry cleared (GUID null, configuration zero, slots absent), count 0, call null.
    StreamSelection();

    ZvGuid m_call;
    SelectedStream m_streams[MAX_STREAMS];
    uint32_t m_count;
};

struct BackChannelStreamDetails
{
    ZvGuid m_referredGuid; // the stream the back channel belongs to
    bool m_annotation;
    bool m_control;
};

struct BackChannelStreamAdvertisement
{
    enum { MAX_STREAMS = 4 };
    ZvGuid m_call;
    BackChannelStreamDetails m_streams[MAX_STREAMS];
    uint32_t m_count;
};

struct SelectedBackChannelStream
{
    ZvGuid m_referredGuid;
    MediaSlot m_annotation;
    MediaSlot m_control;
};

struct BackChannelStreamSelection
{
    enum { MAX_STREAMS = 4 };
    ZvGuid m_call;
    SelectedBackChannelStream m_streams[MAX_STREAMS];
    uint32_t m_count;
};

// The answers carry no payload.
struct StreamAdvertisementResponse
{
};
struct StreamSelectionResponse
{
};
struct BackChannelStreamAdvertisementResponse
{
};

// Writers: the root with xmlns and call, then one <stream> per entry among the first count
// whose (referred) GUID is not null. A stream type other than main or extended is a caller's
// error (assertion).
void writeStreamAdvertisement(TextBuffer<char>* out, const StreamAdvertisement* advertisement);
void writeStreamSelection(TextBuffer<char>* out, const StreamSelection* selection);
void writeBackChannelStreamAdvertisement(TextBuffer<char>* out,
                                         const BackChannelStreamAdvertisement* advertisement);
void writeBackChannelStreamSelection(TextBuffer<char>* out,
                                     const BackChannelStreamSelection* selection);
// The answers are empty IQ results: these write nothing.
void writeStreamAdvertisementResponse(TextBuffer<char>* out,
                                      const StreamAdvertisementResponse* response);
void writeStreamSelectionResponse(TextBuffer<char>* out, const StreamSelectionResponse* response);
void writeBackChannelStreamAdvertisementResponse(
    TextBuffer<char>* out, const BackChannelStreamAdvertisementResponse* response);

// The shared part of the four readers: the element stack, the root and the refusal rules.
// Element kinds on the stack: 0 an element the reader does not use, 1 the root, 2 stream,
// 3 media, 4 to 7 the media kinds (back channel: 4 annotation, 5 control), 8 layouts or
// configuration, 9 layout or an element inside configuration.
class NestingReader : public Xml::XmlParserClient
{
public:
    void elementStart(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                      unsigned long nameLength, const ElementAttribute* attributes,
                      unsigned int attributeCount) override;
    void elementEnd(const char* nameSpace, unsigned long nameSpaceLength, const char* name,
                    unsigned long nameLength) override;
    // A payload that ends with the message still open refuses it; the stack starts afresh.
    void payloadComplete() override;
    void payloadAborted() override;

protected:
    enum ELEMENT_KIND {
        ELEMENT_KIND_UNUSED = 0,
        ELEMENT_KIND_ROOT = 1,
        ELEMENT_KIND_STREAM = 2,
        ELEMENT_KIND_MEDIA = 3,
        ELEMENT_KIND_MEDIA_FIRST = 4, // audio or annotation; 5 to 7 follow in record order
        ELEMENT_KIND_GROUP = 8,       // layouts or configuration
        ELEMENT_KIND_INNER = 9,       // layout, or anything inside configuration
    };

    NestingReader(const char* messageName, const char* messageText);
    ~NestingReader() override = default;

    // The root has started: clear the record and read its call (refuse on failure).
    virtual void readRoot(const ElementAttribute* attributes, unsigned attributeCount) = 0;
    // A start inside the root under the element of kind top: the kind to push.
    virtual int32_t readChild(int32_t top, const char* nameSpace, unsigned long nameSpaceLength,
                              const char* name, unsigned long nameLength,
                              const ElementAttribute* attributes, unsigned attributeCount) = 0;
    // The element of that kind ends (before it is popped).
    virtual void childEnd(int32_t kind, const char* name, unsigned long nameLength) {}

    // Reads the root's call attribute into *call; refuses when missing or bad.
    void readCall(const ElementAttribute* attributes, unsigned attributeCount, ZvGuid* call);
    // Reads a required GUID attribute; refuses when it is missing or bad.
    void readGuid(const ElementAttribute* attributes, unsigned attributeCount, const char* name,
                  ZvGuid* guid);
    // Reads a GUID attribute whose failure only costs its own value: a missing or bad one
    // leaves the GUID null (a bad one is printed).
    void readGuidIfValid(const ElementAttribute* attributes, unsigned attributeCount,
                         const char* name, ZvGuid* guid);
    // True when count is below maximum; otherwise refuses with a line.
    bool roomForEntry(uint32_t count, uint32_t maximum);
    void refuse() { m_malformed = true; }

    const char* m_messageText; // "stream advertisement", as diagnostics name it
    bool m_malformed;

private:
    const char* m_messageName;
    ZvStack m_stack;
    unsigned m_tooDeep; // starts beyond the stack whose ends are still to come
};

// What every stream-list reader shares: the record read so far, its open stream entry, the
// root's call, and the end of an entry.
template <typename Record, typename EntryType> class StreamListReader : public NestingReader
{
protected:
    using Entry = EntryType;

    StreamListReader(const char* messageName, const char* messageText)
        : NestingReader(messageName, messageText), m_record(), m_entry(nullptr)
    {
    }
    // The record when it was read whole; false when the message was refused.
    bool copyRecord(Record* out) const
    {
        if (m_malformed) {
            return false;
        }
        *out = m_record;
        return true;
    }
    void readRoot(const ElementAttribute* attributes, unsigned attributeCount) override
    {
        m_record = Record();
        m_entry = nullptr;
        readCall(attributes, attributeCount, &m_record.m_call);
    }
    // What a stream's GUID that is missing or does not convert costs: the whole message, or
    // only the GUID (the entry keeps a null one, as one stream from a newer server must not
    // drop every stream of the call).
    enum GUID_FAILURE { GUID_FAILURE_REFUSES, GUID_FAILURE_IGNORED };
    // Opens the next entry and reads its GUID attribute; false when the record is full
    // (refused).
    bool openEntry(const ElementAttribute* attributes, unsigned attributeCount,
                   const char* guidName, ZvGuid Entry::*guid, GUID_FAILURE failure)
    {
        if (!roomForEntry(m_record.m_count, Record::MAX_STREAMS)) {
            return false;
        }
        m_entry = &m_record.m_streams[m_record.m_count];
        *m_entry = Entry();
        if (failure == GUID_FAILURE_REFUSES)
            readGuid(attributes, attributeCount, guidName, &(m_entry->*guid));
        else
            readGuidIfValid(attributes, attributeCount, guidName, &(m_entry->*guid));
        return true;
    }
    void childEnd(int32_t kind, const char* name, unsigned long nameLength) override
    {
        if (kind == ELEMENT_KIND_STREAM) {
            ++m_record.m_count;
            m_entry = nullptr;
        }
    }

    Record m_record;
    Entry* m_entry;
};

// Reads streamAdvertisement.
class StreamAdvertisementReader : public StreamListReader<StreamAdvertisement, MediaStreamDetails>
{
public:
    StreamAdvertisementReader();
    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool getAdvertisement(StreamAdvertisement* advertisement) const;

private:
    int32_t readChild(int32_t top, const char* nameSpace, unsigned long nameSpaceLength,
                      const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Reads streamSelection; owns the reader of the entries' configurations.
class StreamSelectionReader : public StreamListReader<StreamSelection, SelectedStream>
{
public:
    StreamSelectionReader();
    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool getSelection(StreamSelection* selection) const;

private:
    int32_t readChild(int32_t top, const char* nameSpace, unsigned long nameSpaceLength,
                      const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned attributeCount) override;
    void childEnd(int32_t kind, const char* name, unsigned long nameLength) override;

    ZvMediaMessages::SelectedStreamConfigurationReader m_configurationReader;
};

// Reads backChannelStreamAdvertisement.
class BackChannelStreamAdvertisementReader
    : public StreamListReader<BackChannelStreamAdvertisement, BackChannelStreamDetails>
{
public:
    BackChannelStreamAdvertisementReader();
    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool get(BackChannelStreamAdvertisement* advertisement) const;

private:
    int32_t readChild(int32_t top, const char* nameSpace, unsigned long nameSpaceLength,
                      const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned attributeCount) override;
};

// Reads backChannelStreamSelection.
class BackChannelStreamSelectionReader
    : public StreamListReader<BackChannelStreamSelection, SelectedBackChannelStream>
{
public:
    BackChannelStreamSelectionReader();
    static bool canHandleMessage(const char* nameSpace, unsigned long nameSpaceLength,
                                 const char* name, unsigned long nameLength);
    bool get(BackChannelStreamSelection* selection) const;

private:
    int32_t readChild(int32_t top, const char* nameSpace, unsigned long nameSpaceLength,
                      const char* name, unsigned long nameLength,
                      const ElementAttribute* attributes, unsigned attributeCount) override;
};

} // namespace ZvMediaMessagesV2
