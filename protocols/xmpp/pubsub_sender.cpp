#include "protocols/xmpp/pubsub_sender.h"

#include "common/text_utils/zv_printf.h"
#include "common/text_utils/zv_string.h"
#include "protocols/xmpp/pubsub_namespaces.h"
#include "protocols/xmpp/pubsub_service.h"
#include "protocols/xmpp/xmpp_common_interface.h"

#include <cassert>
#include <cstring>

namespace Xmpp {

const char PUBSUB_NAMESPACE[] = "http://jabber.org/protocol/pubsub";
const char PUBSUB_OWNER_NAMESPACE[] = "http://jabber.org/protocol/pubsub#owner";
const char PUBSUB_EVENT_NAMESPACE[] = "http://jabber.org/protocol/pubsub#event";

namespace {

const unsigned SMALL_BUFFER = 1024;
const unsigned AFFILIATION_BUFFER = 2048;
const unsigned LARGE_BUFFER = 4096;

const char* const ACCESS_MODELS[] = {"open", "presence", "roster", "whitelist"};
const char* const SEND_LAST_PUBLISHED[] = {"never", "on_sub", "on_sub_and_presence"};

const char* wordOf(const char* const* words, unsigned count, unsigned value)
{
    return value < count ? words[value] : "";
}

void writeField(TextWriter* writer, const char* var, const char* value)
{
    writer->printf("<field var='%s'><value>%s</value></field>", var, value);
}

// Walks over one JID for addWhiteListMember.
class SingleJidEnumerator : public PubSubWhiteListEnumerator
{
public:
    explicit SingleJidEnumerator(const char* jid) : m_jid(jid), m_done(false) {}
    void next() override { m_done = true; }
    bool atEnd() override { return m_done; }
    const char* jid() override { return m_done ? nullptr : m_jid; }

private:
    const char* m_jid;
    bool m_done;
};

} // namespace

PubSubSender::PubSubSender(PubSubService* owner, CommonInterface* common, const char* service,
                           const char* node, const PubSubConfiguration* configuration,
                           bool reconfigureIfExists, bool alwaysRecreate, bool connected)
    : m_nextSender(nullptr), m_owner(owner), m_common(common),
      m_reconfigureIfExists(reconfigureIfExists && configuration), m_alwaysRecreate(alwaysRecreate),
      m_created(false), m_pendingResponses(0), m_destroyPending(false), m_sendHandle(0)
{
    assert(!(alwaysRecreate && reconfigureIfExists));
    zv_string_copy(m_service, sizeof(m_service), service ? service : "");
    zv_string_copy(m_node, sizeof(m_node), node ? node : "");
    if (configuration) {
        m_configuration = *configuration;
    } else {
        std::memset(&m_configuration, 0, sizeof(m_configuration));
    }
    if (m_alwaysRecreate && connected) {
        sendNodeDelete(true);
    }
    if (configuration) {
        if (connected) {
            createNode();
        }
    } else {
        m_created = true;
    }
}

PubSubSender::~PubSubSender() = default;

unsigned long PubSubSender::serviceLength() const
{
    return std::strlen(m_service);
}

bool PubSubSender::send(IQ_TYPE type, const TextBuffer<char>& payload, bool tracked)
{
    // A request cut by its buffer would be malformed: it is not sent.
    if (payload.getRequestedLength() > payload.getLength()) {
        zv_printf("PubSub request for node %s too long to send\n", m_node);
        return false;
    }
    char id[CommonInterface::IQ_ID_LENGTH + 1];
    CommonInterface::generateId(id, CommonInterface::IQ_ID_LENGTH);
    id[CommonInterface::IQ_ID_LENGTH] = '\0';
    if (tracked) {
        ++m_pendingResponses;
    }
    bool sent = m_common->sendIq(m_service, serviceLength(), id, CommonInterface::IQ_ID_LENGTH,
                                 type, payload.getBuffer(), payload.getLength(),
                                 tracked ? this : nullptr, nullptr);
    if (tracked && !sent) {
        --m_pendingResponses;
    }
    return sent;
}

void PubSubSender::writeConfigurationForm(TextWriter* writer, bool withNode) const
{
    writer->printf("<configure");
    if (withNode) {
        writer->printf(" node='");
        writer->writeAsEscapedXml(m_node);
        writer->write('\'');
    }
    writer->printf("><x xmlns='jabber:x:data' type='submit'>"
                   "<field var='FORM_TYPE' type='hidden'>"
                   "<value>http://jabber.org/protocol/pubsub#node_config</value></field>");
    writeField(writer, "pubsub#access_model",
               wordOf(ACCESS_MODELS, 4, unsigned(m_configuration.accessModel)));
    char number[16];
    zv_sprintf(number, sizeof(number), "%u", m_configuration.maxItems);
    writeField(writer, "pubsub#max_items", number);
    writeField(writer, "pubsub#persist_items", m_configuration.maxItems ? "1" : "0");
    writeField(writer, "pubsub#purge_offline", m_configuration.purgeOffline ? "1" : "0");
    if (m_configuration.destroyOffline) {
        writeField(writer, "pubsub#destroy_offline", "1");
    }
    writeField(writer, "pubsub#send_last_published_item",
               wordOf(SEND_LAST_PUBLISHED, 3, unsigned(m_configuration.sendLastPublishedItem)));
    writeField(writer, "pubsub#notify_retract", m_configuration.notifyRetract ? "1" : "0");
    writer->printf("</x></configure>");
}

void PubSubSender::createNode()
{
    if (m_created) {
        return;
    }
    char data[SMALL_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><create node='", PUBSUB_NAMESPACE);
    buffer.writeAsEscapedXml(m_node);
    buffer.printf("'/>");
    writeConfigurationForm(&buffer, false);
    buffer.printf("</pubsub>");
    // Not marked created unless sent: a disconnected session creates on the next connection.
    if (send(IQ_TYPE_SET, buffer, m_reconfigureIfExists)) {
        m_created = true;
    }
}

bool PubSubSender::sendNodeDelete(bool tracked)
{
    char data[LARGE_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><delete node='", PUBSUB_OWNER_NAMESPACE);
    buffer.writeAsEscapedXml(m_node);
    buffer.printf("'/></pubsub>");
    return send(IQ_TYPE_SET, buffer, tracked);
}

void PubSubSender::gotResponse()
{
    if (m_alwaysRecreate) {
        // The answer to the delete: the node is gone (or never was), so create it afresh.
        createNode();
        m_alwaysRecreate = false;
    } else if (m_reconfigureIfExists && m_condition == ERROR_CONDITION_CONFLICT) {
        // XEP-0060 section 8.1: the node exists already; submit our configuration instead.
        configure(&m_configuration);
    }
    if (--m_pendingResponses == 0 && m_destroyPending) {
        delete this;
    }
}

bool PubSubSender::publish(const char* data, unsigned long length, const char* itemId)
{
    return startPublish(itemId) && publishData(data, length) && endPublish();
}

bool PubSubSender::startPublish(const char* itemId)
{
    assert(m_sendHandle == 0);
    char data[SMALL_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><publish node='", PUBSUB_NAMESPACE);
    buffer.writeAsEscapedXml(m_node);
    buffer.printf("'><item");
    if (itemId) {
        buffer.printf(" id='");
        buffer.writeAsEscapedXml(itemId);
        buffer.write('\'');
    }
    buffer.write('>');
    if (buffer.getRequestedLength() > buffer.getLength()) {
        return false;
    }
    char id[CommonInterface::IQ_ID_LENGTH + 1];
    CommonInterface::generateId(id, CommonInterface::IQ_ID_LENGTH);
    m_sendHandle =
        m_common->sendIqHeader(m_service, serviceLength(), id, CommonInterface::IQ_ID_LENGTH,
                               IQ_TYPE_SET, nullptr, nullptr);
    if (m_sendHandle == 0) {
        return false;
    }
    return m_common->sendIqData(m_sendHandle, buffer.getBuffer(), buffer.getLength());
}

bool PubSubSender::publishData(const char* data, unsigned long length)
{
    assert(m_sendHandle != 0);
    return m_common->sendIqData(m_sendHandle, data, length ? length : std::strlen(data));
}

bool PubSubSender::endPublish()
{
    assert(m_sendHandle != 0);
    static const char CLOSE[] = "</item></publish></pubsub>";
    unsigned handle = m_sendHandle;
    m_sendHandle = 0;
    if (!m_common->sendIqData(handle, CLOSE, sizeof(CLOSE) - 1)) {
        return false;
    }
    return m_common->sendIqFooter(handle);
}

bool PubSubSender::deleteItem(const char* itemId, bool notify)
{
    char data[SMALL_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><retract node='", PUBSUB_NAMESPACE);
    buffer.writeAsEscapedXml(m_node);
    buffer.write('\'');
    if (notify) {
        buffer.printf(" notify='true'");
    }
    buffer.printf("><item id='");
    buffer.writeAsEscapedXml(itemId);
    buffer.printf("'/></retract></pubsub>");
    return send(IQ_TYPE_SET, buffer, false);
}

bool PubSubSender::purge()
{
    char data[SMALL_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><purge node='", PUBSUB_OWNER_NAMESPACE);
    buffer.writeAsEscapedXml(m_node);
    buffer.printf("'/></pubsub>");
    return send(IQ_TYPE_SET, buffer, false);
}

void PubSubSender::destroy()
{
    if (m_configuration.deleteNodeOnDestroy) {
        sendNodeDelete(false);
    }
    m_owner->unlinkSender(this);
    assert(m_nextSender == nullptr);
    if (m_pendingResponses == 0) {
        delete this;
    } else {
        m_destroyPending = true;
    }
}

void PubSubSender::deleteAndDestroy()
{
    m_configuration.deleteNodeOnDestroy = true;
    destroy();
}

bool PubSubSender::configure(const PubSubConfiguration* configuration)
{
    m_configuration = *configuration;
    char data[LARGE_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'>", PUBSUB_OWNER_NAMESPACE);
    writeConfigurationForm(&buffer, true);
    buffer.printf("</pubsub>");
    return send(IQ_TYPE_SET, buffer, false);
}

void PubSubSender::getConfiguration(PubSubConfiguration* configuration)
{
    *configuration = m_configuration;
}

void PubSubSender::modifyWhiteListMembers(PubSubWhiteListEnumerator* enumerator, bool canPublish,
                                          bool canSubscribe)
{
    const char* affiliation = canPublish ? (canSubscribe ? "publisher" : "publish-only")
                                         : (canSubscribe ? "member" : "none");
    char data[AFFILIATION_BUFFER];
    TextBuffer<char> buffer(data, sizeof(data));
    buffer.printf("<pubsub xmlns='%s'><affiliations node='", PUBSUB_OWNER_NAMESPACE);
    buffer.writeAsEscapedXml(m_node);
    buffer.printf("'>");
    char id[CommonInterface::IQ_ID_LENGTH + 1];
    CommonInterface::generateId(id, CommonInterface::IQ_ID_LENGTH);
    unsigned handle =
        m_common->sendIqHeader(m_service, serviceLength(), id, CommonInterface::IQ_ID_LENGTH,
                               IQ_TYPE_SET, nullptr, nullptr);
    if (handle == 0) {
        return;
    }
    m_common->sendIqData(handle, buffer.getBuffer(), buffer.getLength());
    for (; !enumerator->atEnd(); enumerator->next()) {
        const char* jid = enumerator->jid();
        if (!jid) {
            continue;
        }
        buffer.reset();
        buffer.printf("<affiliation jid='");
        buffer.writeAsEscapedXml(jid);
        buffer.printf("' affiliation='%s'/>", affiliation);
        // An entry cut by the buffer is left out rather than sent broken.
        if (buffer.getRequestedLength() == buffer.getLength()) {
            m_common->sendIqData(handle, buffer.getBuffer(), buffer.getLength());
        }
    }
    static const char CLOSE[] = "</affiliations></pubsub>";
    m_common->sendIqData(handle, CLOSE, sizeof(CLOSE) - 1);
    m_common->sendIqFooter(handle);
}

void PubSubSender::addWhiteListMember(const char* jid, bool canPublish, bool canSubscribe)
{
    SingleJidEnumerator enumerator(jid);
    modifyWhiteListMembers(&enumerator, canPublish, canSubscribe);
}

void PubSubSender::removeWhiteListMember(const char* jid)
{
    addWhiteListMember(jid, false, false);
}

} // namespace Xmpp
