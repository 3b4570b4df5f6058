// Stun::Message: the one STUN codec of the program. Builds STUN (RFC 5389), TURN (RFC 5766,
// RFC 6062, RFC 6156), ICE (RFC 5245) and the Microsoft TURN and ICE dialects into a fixed
// 4096-byte buffer, and reads received messages in place.
//
// How to use, building:
// 1. Stun::Message m; Stun::generateTransactionId(id);
//    m.initialise(Stun::Request, Stun::Binding, id, channel) (channel 0: no ChannelData prefix).
// 2. m.addAttribute...(...) in wire order; each returns false once the buffer is full, and the
//    message is then to be abandoned.
// 3. m.addAttributeMessageIntegrity(key, length), then m.addAttributeFingerprint(), or
//    m.finalise() when neither is wanted. Send m.data() / m.size() (prefix included).
// How to use, reading:
// 1. m.parse(bytes, length): structural checks only; the message points into `bytes`, which
//    must outlive it.
// 2. m.verifyMessageIntegrity(key, length) / m.verifyFingerprint() before trusting the content.
// 3. m.findAttribute...(...): every reader checks the value's length and answers "absent"
//    (false) for a value of the wrong size or form.
// Stun::Message::initialise() (the static one) fills the CRC table once before any use; the ICE
// runtime calls it. A message belongs to one thread at a time.
#pragma once

#include "common/data_structures/data_buffer.h"
#include "common/ip_address/ip_address.h"

#include <cstdint>

namespace Stun {

enum Class : uint8_t {
    Request = 0,
    Indication = 1,
    Response = 2,
    Error = 3,
};

// Method numbers as RFC 5389 section 6 numbers them; a parsed message may carry any 12-bit
// method.
enum Method : uint16_t {
    Binding = 1,
    SharedSecret = 2,
    Allocate = 3,
    Refresh = 4, // MS-TURN: Send request
    MsIndicationData = 5,
    IndicationSend = 6, // MS-TURN: Set Active Destination
    IndicationData = 7,
    CreatePermission = 8,
    ChannelBind = 9,
    Connect = 10,
    ConnectionBind = 11,
    ConnectionAttempt = 12,
};

enum Attribute : uint32_t {
    MappedAddress = 0x0001,
    Username = 0x0006,
    MessageIntegrity = 0x0008,
    ErrorCode = 0x0009,
    UnknownAttributes = 0x000A,
    ChannelNumber = 0x000C,
    Lifetime = 0x000D,
    AlternateServer = 0x000E,
    MagicCookie = 0x000F,
    Bandwidth = 0x0010,
    DestinationAddress = 0x0011,
    XorPeerAddress = 0x0012,
    Data = 0x0013,
    Realm = 0x0014,
    Nonce = 0x0015,
    RelayedAddress = 0x0016,
    RequestedAddressFamily = 0x0017,
    EvenPort = 0x0018,
    RequestedTransport = 0x0019,
    DontFragment = 0x001A,
    XorMappedAddress = 0x0020,
    ReservationToken = 0x0022,
    Priority = 0x0024,
    UseCandidate = 0x0025,
    ConnectionId = 0x002A,
    MsUnknownTurnAllocate = 0x8006,
    MsVersion = 0x8008,
    MsXorMappedAddress = 0x8020,
    Software = 0x8022,
    Fingerprint = 0x8028,
    IceControlled = 0x8029,
    IceControlling = 0x802A,
    MsSequenceNumber = 0x8050,
    CandidateIdentifier = 0x8054,
    MsServiceQuality = 0x8055,
    ImplementationVersion = 0x8070,
    OrvikStats = 0x9000,
    OrvikPercentage = 0x9001,
    OrvikNumAllocations = 0x9002,
    OrvikRemoteTrust = 0x9010,
};

enum : uint32_t {
    MAGIC_COOKIE = 0x2112A442,
    MS_TURN_MAGIC_COOKIE = 0x72C64BC6,
    FINGERPRINT_XOR = 0x5354554E,
    MESSAGE_SIZE_MAX = 4096,
    HEADER_SIZE = 20,
    TRANSACTION_ID_SIZE = 16,
    ATTRIBUTES_MAX = 16,
};

const char* attributeToString(uint32_t type);
const char* classToString(uint32_t messageClass);
const char* methodToString(uint32_t method);
// The type word of RFC 5389 section 6 for a class and method.
uint16_t encodeStunMessageType(Class messageClass, Method method);
// The magic cookie in bytes 0-3, then 12 random bytes (ZvRandom).
void generateTransactionId(unsigned char id[TRANSACTION_ID_SIZE]);

class MessageAttributeVisitor
{
public:
    virtual void attribute(uint32_t type, const unsigned char* value, uint16_t length) = 0;

protected:
    ~MessageAttributeVisitor() = default;
};

class Message
{
public:
    struct XorTransport
    {
        IpAddress address;
        uint16_t port;
    };

    // Fills the CRC-32 table; once, before any message is built or checked.
    static void initialise();

    Message();

    // Set-up and state.
    bool initialise(Class messageClass, Method method, const unsigned char id[16],
                    uint16_t channel);
    void reset();
    void reset(uint16_t channel);
    void configureForMsTurn();
    void disablePaddingChecks();
    void finalise();
    // `size` counts the ChannelData prefix when there is one.
    void finaliseSize(unsigned size);
    const unsigned char* data() const;
    unsigned size() const;
    // The STUN message without the ChannelData prefix.
    const unsigned char* nonChannelData(unsigned* length) const;
    void getId(unsigned char id[16]) const;
    bool matchesId(const unsigned char id[16]) const;

    Class getClass() const { return m_class; }
    Method getMethod() const { return m_method; }
    uint16_t getChannel() const { return m_channel; }
    bool paddingEnabled() const { return m_padding; }
    bool isMsTurn() const { return m_msTurn; }
    uint64_t creationTime() const { return m_creationTime; }
    uint64_t receiveTime() const { return m_receiveTime; }
    uint16_t parsedLength() const { return m_parsedLength; }
    unsigned attributesMet() const { return m_attributesMet; }

    // Kept with a connectivity check by the transaction layer.
    uint32_t m_prioritySent;
    uint8_t m_roleSent;
    uint32_t m_tcpConnectionId;

    // Building.
    bool addAttributeU8(uint32_t type, uint8_t value);
    bool addAttributeU16(uint32_t type, uint16_t value);
    bool addAttributeU32(uint32_t type, uint32_t value);
    bool addAttributeU64(uint32_t type, uint64_t value);
    bool addAttributeFlag(uint32_t type);
    bool addAttributeBytes(uint32_t type, const unsigned char* bytes, unsigned length);
    bool addAttributeString(uint32_t type, const char* text);
    bool addAttributeStringPaddedWithNull(uint32_t type, const char* text);
    // The address must be IPv4 or IPv6 (asserted: it is ours, not a peer's).
    bool addAttributeAddress(uint32_t type, const IpAddress* address, uint16_t port);
    bool addAttributeXorAddress(uint32_t type, const IpAddress* address, uint16_t port);
    bool addAttributeError(unsigned code);
    bool addAttributeRequestedAddressFamily(bool isIpv4);
    bool addAttributeMsSequenceNumber(const unsigned char connectionId[20], uint32_t sequence);
    bool addAttributeOrvikPercentage(uint32_t value, const char* name);
    bool addAttributeMessageIntegrity(const unsigned char* key, unsigned keyLength);
    bool addAttributeMessageIntegrityPaddingToMultipleOf64(const unsigned char* key,
                                                           unsigned keyLength);
    bool addAttributeFingerprint();

    // Reading.
    bool parse(const unsigned char* bytes, unsigned length);
    bool findAttribute(uint32_t type, const unsigned char** value, uint16_t* length) const;
    bool findAttributeU8(uint32_t type, uint8_t* value) const;
    bool findAttributeU16(uint32_t type, uint16_t* value) const;
    bool findAttributeU32(uint32_t type, uint32_t* value) const;
    bool findAttributeU64(uint32_t type, uint64_t* value) const;
    // Copies the value as text, cut to fit and terminated; returns the value's length (0 when
    // absent), so that a caller sees a value longer than its buffer.
    unsigned findAttributeString(uint32_t type, char* buffer, unsigned size) const;
    // False when absent or shorter than 4 bytes.
    bool findAttributeError(unsigned* code, char* reason, unsigned size) const;
    bool findAttributeAddress(uint32_t type, IpAddress* address, uint16_t* port) const;
    bool findAttributeXorAddress(uint32_t type, IpAddress* address, uint16_t* port) const;
    unsigned findAllXorAddresses(uint32_t type, XorTransport* array, unsigned capacity,
                                 unsigned* count) const;
    bool findAttributePercentage(const char* name, uint32_t* value) const;
    bool findAttributeFlag(uint32_t type) const;
    unsigned countAttribute(uint32_t type) const;
    void enumerateAttributes(MessageAttributeVisitor* visitor) const;
    bool isMsTurnResponse() const;
    const char* getMethodString() const;
    void dumpInfo() const;

    // Verification of a parsed (or built) message. Each is false when the attribute is absent,
    // of the wrong length, or does not match.
    bool verifyMessageIntegrity(const unsigned char* key, unsigned keyLength) const;
    bool verifyMessageIntegrityPaddingToMultipleOf64(const unsigned char* key,
                                                     unsigned keyLength) const;
    bool verifyFingerprint() const;

private:
    struct StoredAttribute
    {
        uint32_t type;
        uint32_t offset; // of the value, from the start of the STUN header
        uint16_t length;
    };

    bool parseInPlace(const unsigned char* bytes, unsigned length);
    const unsigned char* stunStart() const;
    unsigned char* writableStunStart();
    unsigned prefixLength() const { return m_channel != 0 ? 4 : 0; }
    unsigned stunSize() const;
    bool beginAttribute(uint32_t type, unsigned length, unsigned valueRoom);
    bool endAttribute(unsigned length);
    void recordAttribute(uint32_t type, unsigned offset, unsigned length);
    const StoredAttribute* find(uint32_t type) const;
    bool decodeAddress(const StoredAttribute* attribute, bool xored, IpAddress* address,
                       uint16_t* port) const;
    void integrityOver(unsigned hashedLength, unsigned headerLength, const unsigned char* key,
                       unsigned keyLength, unsigned char out[20], unsigned dataLength) const;
    unsigned microsoftHeaderLength(unsigned s, unsigned p) const;

    unsigned char m_buffer[MESSAGE_SIZE_MAX];
    const unsigned char* m_data; // the caller's bytes after parse; null while building
    DataBuffer m_cursor;
    bool m_padding;
    bool m_msTurn;
    bool m_paddingConfigured; // as configureForMsTurn / disablePaddingChecks left it
    uint64_t m_creationTime;
    uint64_t m_receiveTime;
    uint16_t m_parsedLength;
    Class m_class;
    Method m_method;
    unsigned char m_transactionId[TRANSACTION_ID_SIZE];
    uint16_t m_channel;
    StoredAttribute m_attributes[ATTRIBUTES_MAX];
    uint8_t m_numAttributes;
    uint32_t m_attributesMet;
};

typedef bool (*SendFunction)(void* context, const unsigned char* data, unsigned size,
                             const IpAddress* address, uint16_t port);

// Answers a Binding request with a success response holding only XOR-MAPPED-ADDRESS.
bool transmitStunBindingResponse(void* context, const unsigned char* bytes, unsigned length,
                                 const IpAddress* address, uint16_t port, SendFunction send);
bool transmitStunBindingResponse(void* context, const Message* request, const IpAddress* address,
                                 uint16_t port, SendFunction send);
// True when the bytes are a Data indication whose DATA value is not itself STUN; gives the
// value's offset in `bytes` and its length.
bool isDataIndicationWithNonStunPayload(unsigned* offset, unsigned* dataLength,
                                        const unsigned char* bytes, unsigned length);

} // namespace Stun
