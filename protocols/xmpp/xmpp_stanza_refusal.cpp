// Stanzas whose id is too long to keep: an answer must carry the peer's id whole, so such a
// stanza is refused with bad-request (carrying its id, taken straight from the attribute)
// instead of being answered later with a cut id that the peer cannot match.
#include "common/text_utils/text_writer.h"
#include "protocols/xmpp/xmpp_common.h"
#include "protocols/xmpp/xmpp_network.h"
#include "protocols/xmpp/xmpp_network_logger.h"
#include "protocols/xmpp/xmpp_xml.h"

namespace Xmpp {

bool Common::refuseOverlongId(const char* name, unsigned long nameLength,
                              const ElementAttribute* attributes, unsigned int attributeCount)
{
    const char* kind = textIs(name, nameLength, "iq")         ? "iq"
                       : textIs(name, nameLength, "presence") ? "presence"
                       : textIs(name, nameLength, "message")  ? "message"
                                                              : nullptr;
    if (!kind)
        return false;
    const XmlAttribute* id = findAttribute(attributes, attributeCount, "id");
    if (!id || id->m_valueLength < STANZA_ID_SIZE)
        return false;

    logMessage("Refused %s with an id of %u characters", kind,
               static_cast<unsigned>(id->m_valueLength));
    // Errors and answers get no error in return (RFC 6120 section 8.3.1).
    const XmlAttribute* type = findAttribute(attributes, attributeCount, "type");
    const bool iq = kind[0] == 'i';
    if (type && (textIs(type->m_value, type->m_valueLength, "error") ||
                 (iq && textIs(type->m_value, type->m_valueLength, "result"))))
        return true;
    if (!m_network)
        return true;

    StringTextWriter refusal;
    refusal.printf("<%s ", kind);
    if (const XmlAttribute* from = findAttribute(attributes, attributeCount, "from")) {
        refusal.stringCopyTerminated("to=\"");
        refusal.writeAsEscapedXml(from->m_value, from->m_valueLength);
        refusal.stringCopyTerminated("\" ");
    }
    refusal.stringCopyTerminated("id=\"");
    refusal.writeAsEscapedXml(id->m_value, id->m_valueLength);
    refusal.printf(
        "\" type=\"error\"><error type=\"modify\"><bad-request xmlns=\"%s\"/></error></%s>",
        STANZA_ERROR_NAMESPACE, kind);
    m_network->send(refusal.text().data(), refusal.text().size(), Network::MESSAGE_TYPE_ORDINARY,
                    false);
    return true;
}

} // namespace Xmpp
