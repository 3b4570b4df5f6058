#include "protocols/ice/stun_message_helper.h"

#include "common/logging/logging_interface.h"
#include "common/zv_environment/zv_assert.h"
#include "common/zv_random/zv_random.h"
#include "common/zv_timer/zv_timer.h"
#include "protocols/ice/ice.h"
#include "protocols/ice/packet_analyser.h"

// The low-level SHA-1 calls hash the HMAC pads without an EVP context allocation per message.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "common/text_utils/zv_printf.h"
#include <cstring>

namespace {

uint32_t stun_crc_table[256];

struct StunAttributeName
{
    uint32_t type;
    const char* name;
};

const StunAttributeName kStunAttributeNames[] = {
    {Stun::MappedAddress, "MappedAddress"},
    {Stun::Username, "Username"},
    {Stun::MessageIntegrity, "MessageIntegrity"},
    {Stun::ErrorCode, "ErrorCode"},
    {Stun::UnknownAttributes, "UnknownAttributes"},
    {Stun::ChannelNumber, "ChannelNumber"},
    {Stun::Lifetime, "Lifetime"},
    {Stun::AlternateServer, "AlternateServer"},
    {Stun::MagicCookie, "MagicCookie"},
    {Stun::Bandwidth, "Bandwidth"},
    {Stun::DestinationAddress, "DestinationAddress"},
    {Stun::XorPeerAddress, "XorPeerAddress"},
    {Stun::Data, "Data"},
    {Stun::Realm, "Realm"},
    {Stun::Nonce, "Nonce"},
    {Stun::RelayedAddress, "RelayedAddress"},
    {Stun::RequestedAddressFamily, "RequestedAddressFamily"},
    {Stun::EvenPort, "EvenPort"},
    {Stun::RequestedTransport, "RequestedTransport"},
    {Stun::DontFragment, "DontFragment"},
    {Stun::XorMappedAddress, "XorMappedAddress"},
    {Stun::ReservationToken, "ReservationToken"},
    {Stun::Priority, "Priority"},
    {Stun::UseCandidate, "UseCandidate"},
    {Stun::ConnectionId, "ConnectionId"},
    {Stun::MsUnknownTurnAllocate, "MsUnknownTurnAllocate"},
    {Stun::MsVersion, "MsVersion"},
    {Stun::MsXorMappedAddress, "MsXorMappedAddress"},
    {Stun::Software, "Software"},
    {Stun::Fingerprint, "Fingerprint"},
    {Stun::IceControlled, "IceControlled"},
    {Stun::IceControlling, "IceControlling"},
    {Stun::MsSequenceNumber, "MsSequenceNumber"},
    {Stun::CandidateIdentifier, "CandidateIdentifier"},
    {Stun::MsServiceQuality, "MsServiceQuality"},
    {Stun::ImplementationVersion, "ImplementationVersion"},
    {Stun::OrvikStats, "OrvikStats"},
    {Stun::OrvikPercentage, "OrvikPercentage"},
    {Stun::OrvikNumAllocations, "OrvikNumAllocations"},
    {Stun::OrvikRemoteTrust, "OrvikRemoteTrust"},
};

// Index = method; [2] is the never-used shared-secret method.
const char* const kStunMethodNames[] = {
    nullptr,
    "Binding",
    "unknown",
    "Allocate",
    "Refresh",
    "MsIndicationData",
    "IndicationSend",
    "IndicationData",
    "CreatePermission",
    "ChannelBind",
    "Connect",
    "ConnectionBind",
    "ConnectionAttempt",
};

uint16_t stunRead16(const unsigned char* at)
{
    return uint16_t((at[0] << 8) | at[1]);
}

uint32_t stunRead32(const unsigned char* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

void stunWrite16(unsigned char* at, unsigned value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

void stunWrite32(unsigned char* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

unsigned stunPadded(unsigned length)
{
    return (length + 3) & ~3u;
}

uint32_t stunCrc32(const unsigned char* data, unsigned length)
{
    uint32_t crc = 0xFFFFFFFF;
    for (unsigned i = 0; i < length; ++i)
        crc = stun_crc_table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// RFC 2104 HMAC-SHA1 over the given pieces; a key longer than a block is hashed first.
struct StunPiece
{
    const unsigned char* data;
    unsigned length;
};

void stunHmacSha1(const unsigned char* key, unsigned keyLength, const StunPiece* pieces,
                  unsigned count, unsigned char out[20])
{
    unsigned char keyDigest[SHA_DIGEST_LENGTH];
    if (keyLength > 64) {
        SHA1(key, keyLength, keyDigest);
        key = keyDigest;
        keyLength = SHA_DIGEST_LENGTH;
    }
    unsigned char inner[64];
    unsigned char outer[64];
    for (unsigned i = 0; i < 64; ++i) {
        unsigned char k = i < keyLength ? key[i] : 0;
        inner[i] = k ^ 0x36;
        outer[i] = k ^ 0x5C;
    }
    SHA_CTX context;
    SHA1_Init(&context);
    SHA1_Update(&context, inner, 64);
    for (unsigned i = 0; i < count; ++i)
        SHA1_Update(&context, pieces[i].data, pieces[i].length);
    unsigned char innerDigest[SHA_DIGEST_LENGTH];
    SHA1_Final(innerDigest, &context);
    SHA1_Init(&context);
    SHA1_Update(&context, outer, 64);
    SHA1_Update(&context, innerDigest, SHA_DIGEST_LENGTH);
    SHA1_Final(out, &context);
}

const unsigned char kStunZeroes[64] = {};

void stunLog(LOG_LEVEL level, const char* format, unsigned a, unsigned b = 0, unsigned c = 0)
{
    LoggingInterface* logger = Ice::getLogger();
    if (logger != nullptr)
        logger->messageLog(level, format, a, b, c);
}

} // namespace

namespace Stun {

const char* attributeToString(uint32_t type)
{
    for (const StunAttributeName& entry : kStunAttributeNames) {
        if (entry.type == type)
            return entry.name;
    }
    return "unknown";
}

const char* classToString(uint32_t messageClass)
{
    static const char* const names[] = {"Request", "Indication", "Response", "Error"};
    return messageClass < 4 ? names[messageClass] : "unknown";
}

const char* methodToString(uint32_t method)
{
    return method >= 1 && method <= 12 ? kStunMethodNames[method] : "unknown";
}

uint16_t encodeStunMessageType(Class messageClass, Method method)
{
    // RFC 5389 6: M0-M3, C0, M4-M6, C1, M7-M11.
    unsigned m = method;
    unsigned type = (m & 0x000F) | ((m & 0x0070) << 1) | ((m & 0x0F80) << 2);
    if (messageClass & 1)
        type |= 0x0010;
    if (messageClass & 2)
        type |= 0x0100;
    return uint16_t(type);
}

void generateTransactionId(unsigned char id[TRANSACTION_ID_SIZE])
{
    stunWrite32(id, MAGIC_COOKIE);
    ZvRandom::generateBytes(id + 4, 12);
}

void Message::initialise()
{
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
        stun_crc_table[n] = c;
    }
}

Message::Message()
    : m_prioritySent(0), m_roleSent(0), m_tcpConnectionId(0), m_data(nullptr),
      m_cursor(m_buffer, sizeof m_buffer, 0), m_padding(true), m_msTurn(false),
      m_paddingConfigured(true), m_creationTime(0), m_receiveTime(0), m_parsedLength(0),
      m_class(Request), m_method(Binding), m_transactionId(), m_channel(0), m_numAttributes(0),
      m_attributesMet(0)
{
    memset(m_buffer, 0, HEADER_SIZE + 4);
}

bool Message::initialise(Class messageClass, Method method, const unsigned char id[16],
                         uint16_t channel)
{
    m_creationTime = zv_timer_now();
    reset(channel);
    m_class = messageClass;
    m_method = method;
    memcpy(m_transactionId, id, TRANSACTION_ID_SIZE);
    if (channel != 0) {
        m_cursor.writeUint16(channel);
        m_cursor.writeUint16(0);
    }
    m_cursor.writeUint16(encodeStunMessageType(messageClass, method));
    m_cursor.writeUint16(0);
    return m_cursor.writeBytes(id, TRANSACTION_ID_SIZE);
}

void Message::reset()
{
    memset(m_buffer, 0, sizeof m_buffer);
    m_data = nullptr;
    m_cursor.reset();
    m_numAttributes = 0;
    m_attributesMet = 0;
    m_parsedLength = 0;
}

void Message::reset(uint16_t channel)
{
    reset();
    m_channel = channel;
}

void Message::configureForMsTurn()
{
    m_padding = false;
    m_paddingConfigured = false;
    m_msTurn = true;
}

void Message::disablePaddingChecks()
{
    m_padding = false;
    m_paddingConfigured = false;
}

void Message::finalise()
{
    finaliseSize(m_cursor.getUsed());
}

void Message::finaliseSize(unsigned size)
{
    unsigned stun = size - prefixLength();
    ZV_ASSERT(size >= prefixLength() && stun >= HEADER_SIZE && "messageSize >= 20");
    if (m_channel != 0)
        stunWrite16(m_buffer + 2, stun);
    stunWrite16(writableStunStart() + 2, stun - HEADER_SIZE);
}

const unsigned char* Message::data() const
{
    return m_data != nullptr ? m_data : m_buffer;
}

unsigned Message::size() const
{
    return m_data != nullptr ? HEADER_SIZE + m_parsedLength : m_cursor.getUsed();
}

const unsigned char* Message::stunStart() const
{
    return m_data != nullptr ? m_data : m_buffer + prefixLength();
}

unsigned char* Message::writableStunStart()
{
    return m_buffer + prefixLength();
}

unsigned Message::stunSize() const
{
    return m_data != nullptr ? HEADER_SIZE + m_parsedLength : m_cursor.getUsed() - prefixLength();
}

const unsigned char* Message::nonChannelData(unsigned* length) const
{
    *length = stunSize();
    return stunStart();
}

void Message::getId(unsigned char id[16]) const
{
    memcpy(id, m_transactionId, TRANSACTION_ID_SIZE);
}

bool Message::matchesId(const unsigned char id[16]) const
{
    return memcmp(id, m_transactionId, TRANSACTION_ID_SIZE) == 0;
}

// ---- building ----

bool Message::beginAttribute(uint32_t type, unsigned length, unsigned valueRoom)
{
    // All or nothing: the header is written only when the value and its padding fit too.
    unsigned room = m_padding ? stunPadded(valueRoom) : valueRoom;
    if (m_data != nullptr || m_cursor.getFree() < 4 + room) {
        m_cursor.writeSkip(4 + room); // counted as lost, so later writes fail as well
        return false;
    }
    recordAttribute(type, m_cursor.getUsed() - prefixLength() + 4, length);
    m_cursor.writeUint16(uint16_t(type));
    return m_cursor.writeUint16(uint16_t(length));
}

bool Message::endAttribute(unsigned length)
{
    // The buffer is zeroed by initialise, so padding is a skip over zero bytes.
    if (m_padding && (length & 3) != 0)
        return m_cursor.writeSkip(4 - (length & 3));
    return !m_cursor.truncated();
}

void Message::recordAttribute(uint32_t type, unsigned offset, unsigned length)
{
    if (m_numAttributes < ATTRIBUTES_MAX)
        m_attributes[m_numAttributes++] = StoredAttribute{type, offset, uint16_t(length)};
    ++m_attributesMet;
}

bool Message::addAttributeU8(uint32_t type, uint8_t value)
{
    return beginAttribute(type, 1, 1) && m_cursor.writeUint8(value) && endAttribute(1);
}

bool Message::addAttributeU16(uint32_t type, uint16_t value)
{
    return beginAttribute(type, 2, 2) && m_cursor.writeUint16(value) && endAttribute(2);
}

bool Message::addAttributeU32(uint32_t type, uint32_t value)
{
    return beginAttribute(type, 4, 4) && m_cursor.writeUint32(value);
}

bool Message::addAttributeU64(uint32_t type, uint64_t value)
{
    return beginAttribute(type, 8, 8) && m_cursor.writeUint64(value);
}

bool Message::addAttributeFlag(uint32_t type)
{
    return beginAttribute(type, 0, 0);
}

bool Message::addAttributeBytes(uint32_t type, const unsigned char* bytes, unsigned length)
{
    if (length > 0xFFFF)
        return false;
    return beginAttribute(type, length, length) && m_cursor.writeBytes(bytes, length) &&
           endAttribute(length);
}

bool Message::addAttributeString(uint32_t type, const char* text)
{
    unsigned length = unsigned(strlen(text));
    if (m_cursor.getFree() < stunPadded(length) + 4 || length > 0xFFFF)
        return false;
    return addAttributeBytes(type, reinterpret_cast<const unsigned char*>(text), length);
}

bool Message::addAttributeStringPaddedWithNull(uint32_t type, const char* text)
{
    unsigned length = unsigned(strlen(text));
    unsigned padded = stunPadded(length);
    if (padded > 0xFFFF)
        return false;
    // The value is the text and NUL bytes up to the padded length; the zeroed buffer gives them.
    return beginAttribute(type, padded, padded) &&
           m_cursor.writeBytes(reinterpret_cast<const unsigned char*>(text), length) &&
           m_cursor.writeSkip(padded - length);
}

bool Message::addAttributeAddress(uint32_t type, const IpAddress* address, uint16_t port)
{
    ZV_ASSERT(address->type == IpAddress::IP_ADDRESS_V4 ||
              address->type == IpAddress::IP_ADDRESS_V6);
    bool v4 = address->type == IpAddress::IP_ADDRESS_V4;
    unsigned length = v4 ? 8 : 20;
    return beginAttribute(type, length, length) && m_cursor.writeUint8(0) &&
           m_cursor.writeUint8(v4 ? 1 : 2) && m_cursor.writeUint16(port) &&
           m_cursor.writeBytes(address->address, v4 ? 4 : 16);
}

bool Message::addAttributeXorAddress(uint32_t type, const IpAddress* address, uint16_t port)
{
    ZV_ASSERT(address->type == IpAddress::IP_ADDRESS_V4 ||
              address->type == IpAddress::IP_ADDRESS_V6);
    // RFC 5389 15.2: the port with the cookie's top half, the address with the cookie (IPv4)
    // or with cookie and transaction identifier (IPv6).
    IpAddress xored = *address;
    unsigned bytes = address->type == IpAddress::IP_ADDRESS_V4 ? 4 : 16;
    for (unsigned i = 0; i < bytes; ++i)
        xored.address[i] ^= m_transactionId[i];
    return addAttributeAddress(type, &xored, uint16_t(port ^ (MAGIC_COOKIE >> 16)));
}

bool Message::addAttributeError(unsigned code)
{
    return beginAttribute(ErrorCode, 4, 4) && m_cursor.writeUint16(0) &&
           m_cursor.writeUint8(uint8_t(code / 100)) && m_cursor.writeUint8(uint8_t(code % 100));
}

bool Message::addAttributeRequestedAddressFamily(bool isIpv4)
{
    return beginAttribute(RequestedAddressFamily, 4, 4) &&
           m_cursor.writeUint32(isIpv4 ? 0x01000000 : 0x02000000);
}

bool Message::addAttributeMsSequenceNumber(const unsigned char connectionId[20], uint32_t sequence)
{
    return beginAttribute(MsSequenceNumber, 24, 24) && m_cursor.writeBytes(connectionId, 20) &&
           m_cursor.writeUint32(sequence);
}

bool Message::addAttributeOrvikPercentage(uint32_t value, const char* name)
{
    unsigned nameLength = unsigned(strlen(name));
    if (m_cursor.getFree() < stunPadded(nameLength) + 10 || nameLength > 0xFFFF - 6)
        return false;
    unsigned length = 6 + nameLength;
    return beginAttribute(OrvikPercentage, length, length) && m_cursor.writeUint32(value) &&
           m_cursor.writeUint16(uint16_t(nameLength)) &&
           m_cursor.writeBytes(reinterpret_cast<const unsigned char*>(name), nameLength) &&
           endAttribute(length);
}

void Message::integrityOver(unsigned hashedLength, unsigned headerLength, const unsigned char* key,
                            unsigned keyLength, unsigned char out[20], unsigned dataLength) const
{
    // The header as it stands with the length field replaced, then the message's own bytes up
    // to dataLength, then zeroes up to hashedLength (the Microsoft form's padding to 64).
    const unsigned char* stun = stunStart();
    unsigned char header[HEADER_SIZE];
    memcpy(header, stun, HEADER_SIZE);
    stunWrite16(header + 2, headerLength);
    StunPiece pieces[3] = {{header, HEADER_SIZE},
                           {stun + HEADER_SIZE, dataLength - HEADER_SIZE},
                           {kStunZeroes, hashedLength - dataLength}};
    stunHmacSha1(key, keyLength, pieces, 3, out);
}

bool Message::addAttributeMessageIntegrity(const unsigned char* key, unsigned keyLength)
{
    if (m_data != nullptr || m_cursor.truncated() || m_cursor.getFree() < 24)
        return false;
    unsigned s = stunSize();
    stunWrite16(writableStunStart() + 2, s + 24 - HEADER_SIZE);
    unsigned char digest[20];
    integrityOver(s, s + 24 - HEADER_SIZE, key, keyLength, digest, s);
    return addAttributeBytes(MessageIntegrity, digest, 20);
}

unsigned Message::microsoftHeaderLength(unsigned s, unsigned p) const
{
    unsigned total;
    if (m_method == Binding && m_class == Request)
        total = (s % 64) + p - 32;
    else if (m_method == Binding)
        total = p + 24;
    else
        total = s + 24;
    return total - HEADER_SIZE;
}

bool Message::addAttributeMessageIntegrityPaddingToMultipleOf64(const unsigned char* key,
                                                                unsigned keyLength)
{
    if (m_data != nullptr || m_cursor.truncated())
        return false;
    unsigned s = stunSize();
    unsigned p = (s + 63) & ~63u;
    if (p + prefixLength() > MESSAGE_SIZE_MAX || m_cursor.getFree() < 24)
        return false;
    unsigned headerLength = microsoftHeaderLength(s, p);
    stunWrite16(writableStunStart() + 2, headerLength);
    unsigned char digest[20];
    // The bytes between s and p are zero in the buffer; hashing the zero table is the same.
    integrityOver(p, headerLength, key, keyLength, digest, s);
    return addAttributeBytes(MessageIntegrity, digest, 20);
}

bool Message::addAttributeFingerprint()
{
    if (!addAttributeU32(Fingerprint, 0))
        return false;
    finalise();
    unsigned s = stunSize();
    unsigned char* stun = writableStunStart();
    stunWrite32(stun + s - 4, stunCrc32(stun, s - 8) ^ FINGERPRINT_XOR);
    return true;
}

// ---- reading ----

bool Message::parse(const unsigned char* bytes, unsigned length)
{
    m_receiveTime = zv_timer_now();
    m_numAttributes = 0;
    m_attributesMet = 0;
    // Each message starts from the configured padding; an MS-TURN cookie switches it off for
    // that message only.
    m_padding = m_paddingConfigured;
    if (parseInPlace(bytes, length))
        return true;
    // Nothing half-read stays behind.
    m_numAttributes = 0;
    m_data = nullptr;
    return false;
}

bool Message::parseInPlace(const unsigned char* bytes, unsigned length)
{
    if (!PacketAnalyser::isStun(bytes, length) || length < HEADER_SIZE)
        return false;
    unsigned type = stunRead16(bytes);
    if (type & 0xC000)
        return false;
    unsigned attributesLength = stunRead16(bytes + 2);
    if (attributesLength + HEADER_SIZE > length)
        return false;
    if (type != 0x0115 && stunRead32(bytes + 4) != MAGIC_COOKIE)
        return false;

    m_data = bytes;
    m_channel = 0;
    m_parsedLength = uint16_t(attributesLength);
    m_class = Class(((type >> 4) & 1) | ((type >> 7) & 2));
    m_method = Method((type & 0x000F) | ((type >> 1) & 0x0070) | ((type >> 2) & 0x0F80));
    memcpy(m_transactionId, bytes + 4, TRANSACTION_ID_SIZE);

    // Only the bytes the header's length field covers are the message's.
    unsigned end = HEADER_SIZE + attributesLength;
    unsigned at = HEADER_SIZE;
    bool afterIntegrity = false;
    bool afterFingerprint = false;
    while (at + 4 <= end) {
        unsigned attributeType = stunRead16(bytes + at);
        unsigned valueLength = stunRead16(bytes + at + 2);
        if (at == HEADER_SIZE && attributeType == MagicCookie && valueLength == 4)
            m_padding = false; // MS-TURN messages are not padded
        if (afterFingerprint) {
            stunLog(LOG_LEVEL_ERROR, "STUN: attribute 0x%0X after fingerprint", attributeType);
            return false;
        }
        if (afterIntegrity && attributeType != Fingerprint) {
            stunLog(LOG_LEVEL_ERROR,
                    "STUN: non-fingerprint attribute 0x%0X after message integrity", attributeType);
            return false;
        }
        unsigned taken = m_padding ? stunPadded(valueLength) : valueLength;
        if (at + 4 + taken > end)
            return false;
        recordAttribute(attributeType, at + 4, valueLength);
        afterIntegrity = afterIntegrity || attributeType == MessageIntegrity;
        afterFingerprint = attributeType == Fingerprint;
        at += 4 + taken;
    }
    if (m_attributesMet > ATTRIBUTES_MAX) {
        stunLog(LOG_LEVEL_WARNING, "large number of STUN attributes received %u (%u,%u)",
                m_attributesMet, m_class, m_method);
        return false;
    }
    return true;
}

const Message::StoredAttribute* Message::find(uint32_t type) const
{
    for (unsigned i = 0; i < m_numAttributes; ++i) {
        if (m_attributes[i].type == type)
            return &m_attributes[i];
    }
    return nullptr;
}

bool Message::findAttribute(uint32_t type, const unsigned char** value, uint16_t* length) const
{
    const StoredAttribute* attribute = find(type);
    if (attribute == nullptr)
        return false;
    *value = stunStart() + attribute->offset;
    *length = attribute->length;
    return true;
}

bool Message::findAttributeU8(uint32_t type, uint8_t* value) const
{
    const StoredAttribute* attribute = find(type);
    if (attribute == nullptr || attribute->length < 1)
        return false;
    *value = stunStart()[attribute->offset];
    return true;
}

bool Message::findAttributeU16(uint32_t type, uint16_t* value) const
{
    const StoredAttribute* attribute = find(type);
    if (attribute == nullptr || attribute->length < 2)
        return false;
    *value = stunRead16(stunStart() + attribute->offset);
    return true;
}

bool Message::findAttributeU32(uint32_t type, uint32_t* value) const
{
    const StoredAttribute* attribute = find(type);
    if (attribute == nullptr || attribute->length < 4)
        return false;
    *value = stunRead32(stunStart() + attribute->offset);
    return true;
}

bool Message::findAttributeU64(uint32_t type, uint64_t* value) const
{
    const StoredAttribute* attribute = find(type);
    if (attribute == nullptr || attribute->length < 8)
        return false;
    const unsigned char* at = stunStart() + attribute->offset;
    *value = (uint64_t(stunRead32(at)) << 32) | stunRead32(at + 4);
    return true;
}

unsigned Message::findAttributeString(uint32_t type, char* buffer, unsigned size) const
{
    const StoredAttribute* attribute = find(type);
    if (attribute == nullptr)
        return 0;
    if (size > 0) {
        unsigned copy = attribute->length < size - 1 ? attribute->length : size - 1;
        memcpy(buffer, stunStart() + attribute->offset, copy);
        buffer[copy] = 0;
    }
    return attribute->length;
}

bool Message::findAttributeError(unsigned* code, char* reason, unsigned size) const
{
    const StoredAttribute* attribute = find(ErrorCode);
    if (attribute == nullptr || attribute->length < 4)
        return false;
    const unsigned char* value = stunStart() + attribute->offset;
    *code = value[2] * 100u + value[3];
    if (reason != nullptr && size > 0 && attribute->length > 4) {
        unsigned text = attribute->length - 4u;
        unsigned copy = text < size - 1 ? text : size - 1;
        memcpy(reason, value + 4, copy);
        reason[copy] = 0;
    }
    return true;
}

bool Message::decodeAddress(const StoredAttribute* attribute, bool xored, IpAddress* address,
                            uint16_t* port) const
{
    const unsigned char* value = stunStart() + attribute->offset;
    unsigned bytes;
    if (attribute->length == 8 && value[1] == 1)
        bytes = 4;
    else if (attribute->length == 20 && value[1] == 2)
        bytes = 16;
    else
        return false;
    memset(address->address, 0, sizeof address->address);
    memcpy(address->address, value + 4, bytes);
    address->type = bytes == 4 ? IpAddress::IP_ADDRESS_V4 : IpAddress::IP_ADDRESS_V6;
    uint16_t p = stunRead16(value + 2);
    if (xored) {
        p ^= uint16_t(MAGIC_COOKIE >> 16);
        for (unsigned i = 0; i < bytes; ++i)
            address->address[i] ^= m_transactionId[i];
    }
    *port = p;
    return true;
}

bool Message::findAttributeAddress(uint32_t type, IpAddress* address, uint16_t* port) const
{
    const StoredAttribute* attribute = find(type);
    IpAddress decoded;
    uint16_t decodedPort;
    if (attribute == nullptr || !decodeAddress(attribute, false, &decoded, &decodedPort))
        return false;
    *address = decoded;
    *port = decodedPort;
    return true;
}

bool Message::findAttributeXorAddress(uint32_t type, IpAddress* address, uint16_t* port) const
{
    const StoredAttribute* attribute = find(type);
    IpAddress decoded;
    uint16_t decodedPort;
    if (attribute == nullptr || !decodeAddress(attribute, true, &decoded, &decodedPort))
        return false;
    *address = decoded;
    *port = decodedPort;
    return true;
}

unsigned Message::findAllXorAddresses(uint32_t type, XorTransport* array, unsigned capacity,
                                      unsigned* count) const
{
    ZV_ASSERT(type == XorPeerAddress || type == RelayedAddress || type == XorMappedAddress);
    unsigned met = 0;
    unsigned decoded = 0;
    for (unsigned i = 0; i < m_numAttributes; ++i) {
        if (m_attributes[i].type != type)
            continue;
        ++met;
        if (decoded == capacity)
            break;
        if (decodeAddress(&m_attributes[i], true, &array[decoded].address, &array[decoded].port))
            ++decoded;
    }
    *count = met;
    return decoded;
}

bool Message::findAttributePercentage(const char* name, uint32_t* value) const
{
    unsigned nameLength = unsigned(strlen(name));
    for (unsigned i = 0; i < m_numAttributes; ++i) {
        const StoredAttribute& attribute = m_attributes[i];
        if (attribute.type != OrvikPercentage || attribute.length <= 6)
            continue;
        const unsigned char* at = stunStart() + attribute.offset;
        unsigned length = stunRead16(at + 4);
        // A name running past the value is not a name.
        if (length != nameLength || 6u + length > attribute.length)
            continue;
        if (memcmp(at + 6, name, nameLength) == 0) {
            *value = stunRead32(at);
            return true;
        }
    }
    return false;
}

bool Message::findAttributeFlag(uint32_t type) const
{
    return find(type) != nullptr;
}

unsigned Message::countAttribute(uint32_t type) const
{
    unsigned n = 0;
    for (unsigned i = 0; i < m_numAttributes; ++i)
        n += m_attributes[i].type == type;
    return n;
}

void Message::enumerateAttributes(MessageAttributeVisitor* visitor) const
{
    for (unsigned i = 0; i < m_numAttributes; ++i)
        visitor->attribute(m_attributes[i].type, stunStart() + m_attributes[i].offset,
                           m_attributes[i].length);
}

bool Message::isMsTurnResponse() const
{
    uint32_t cookie;
    return findAttributeU32(MagicCookie, &cookie) && cookie == MS_TURN_MAGIC_COOKIE;
}

const char* Message::getMethodString() const
{
    // A parsed message may carry any method: unknown ones are named, not asserted on.
    if (m_method < 1 || m_method > 12 || m_method == SharedSecret)
        return "unknown";
    if (!m_padding) {
        if (m_method == Refresh)
            return "SendData";
        if (m_method == IndicationSend)
            return "SetActiveDest";
    }
    return kStunMethodNames[m_method];
}

void Message::dumpInfo() const
{
    zv_printf("%s %s len:%u\n", getMethodString(), classToString(m_class),
              unsigned(m_parsedLength));
    for (unsigned i = 0; i < m_numAttributes; ++i)
        zv_printf("%u. type:0x%04X (%s)\tlen:%u\n", i, m_attributes[i].type,
                  attributeToString(m_attributes[i].type), unsigned(m_attributes[i].length));
}

// ---- verification ----

bool Message::verifyMessageIntegrity(const unsigned char* key, unsigned keyLength) const
{
    const StoredAttribute* attribute = find(MessageIntegrity);
    if (attribute == nullptr || attribute->length != 20)
        return false;
    unsigned s = attribute->offset - 4; // the bytes before the integrity attribute
    unsigned char digest[20];
    integrityOver(s, s + 24 - HEADER_SIZE, key, keyLength, digest, s);
    return CRYPTO_memcmp(digest, stunStart() + attribute->offset, 20) == 0;
}

bool Message::verifyMessageIntegrityPaddingToMultipleOf64(const unsigned char* key,
                                                          unsigned keyLength) const
{
    const StoredAttribute* attribute = find(MessageIntegrity);
    if (attribute == nullptr || attribute->length != 20)
        return false;
    unsigned s = attribute->offset - 4;
    unsigned p = (s + 63) & ~63u;
    unsigned char digest[20];
    integrityOver(p, microsoftHeaderLength(s, p), key, keyLength, digest, s);
    return CRYPTO_memcmp(digest, stunStart() + attribute->offset, 20) == 0;
}

bool Message::verifyFingerprint() const
{
    if (m_numAttributes == 0)
        return false;
    const StoredAttribute& last = m_attributes[m_numAttributes - 1];
    // FINGERPRINT is the last attribute and ends the message (RFC 5389 15.5).
    if (last.type != Fingerprint || last.length != 4 || last.offset + 4 != stunSize())
        return false;
    const unsigned char* stun = stunStart();
    return stunRead32(stun + last.offset) == (stunCrc32(stun, last.offset - 4) ^ FINGERPRINT_XOR);
}

// ---- free functions ----

bool transmitStunBindingResponse(void* context, const Message* request, const IpAddress* address,
                                 uint16_t port, SendFunction send)
{
    if (address->type != IpAddress::IP_ADDRESS_V4 && address->type != IpAddress::IP_ADDRESS_V6)
        return false;
    unsigned char id[TRANSACTION_ID_SIZE];
    request->getId(id);
    Message response;
    if (!response.initialise(Response, request->getMethod(), id, 0) ||
        !response.addAttributeXorAddress(XorMappedAddress, address, port))
        return false;
    response.finalise();
    return send(context, response.data(), response.size(), address, port);
}

bool transmitStunBindingResponse(void* context, const unsigned char* bytes, unsigned length,
                                 const IpAddress* address, uint16_t port, SendFunction send)
{
    Message request;
    return request.parse(bytes, length) &&
           transmitStunBindingResponse(context, &request, address, port, send);
}

bool isDataIndicationWithNonStunPayload(unsigned* offset, unsigned* dataLength,
                                        const unsigned char* bytes, unsigned length)
{
    Message indication;
    if (!indication.parse(bytes, length) || indication.getMethod() != IndicationData ||
        indication.getClass() != Indication)
        return false;
    const unsigned char* value;
    uint16_t valueLength;
    if (!indication.findAttribute(Data, &value, &valueLength))
        return false;
    Message inner;
    if (inner.parse(value, valueLength))
        return false;
    *offset = unsigned(value - bytes);
    *dataLength = valueLength;
    return true;
}

} // namespace Stun
