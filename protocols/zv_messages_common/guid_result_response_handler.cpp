#include "protocols/zv_messages_common/guid_result_response_handler.h"

#include "common/text_utils/zv_printf.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_messages_common/required_guids.h"

namespace ZvMessageSet {

using namespace ZvMessageSet;

GuidResultResponseHandler::GuidResultResponseHandler(const Form* form)
    : m_form(form), m_guid(), m_depth(0)
{
}

void GuidResultResponseHandler::elementStart(const char* nameSpace, unsigned long nameSpaceLength,
                                             const char* name, unsigned long nameLength,
                                             const ElementAttribute* attributes,
                                             unsigned int attributeCount)
{
    if (m_depth++ > 0) {
        return;
    }
    if (!elementIs(nameSpace, nameSpaceLength, name, nameLength, m_form->nameSpace,
                   m_form->element)) {
        if (m_form->strict) {
            m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
            zv_printf("%s", m_form->foreignRootText);
        }
        return;
    }
    RequiredGuid guid = {m_form->attribute, &m_guid};
    zv_guid_clear(&m_guid);
    for (unsigned i = 0; i < attributeCount; ++i) {
        if (!readRequiredGuid(attributes[i], &guid, 1) && m_form->strict) {
            printNamed(m_form->unknownAttributeText, attributes[i].m_name,
                       attributes[i].m_nameLength);
        }
    }
    if (m_form->strict && !requiredGuidsValid(&guid, 1)) {
        m_condition = Xmpp::ERROR_CONDITION_RECEIVE_STREAM_ABORTED;
    }
}

void GuidResultResponseHandler::elementEnd(const char* nameSpace, unsigned long nameSpaceLength,
                                           const char* name, unsigned long nameLength)
{
    if (m_depth > 0) {
        --m_depth;
    }
}

void GuidResultResponseHandler::payloadComplete()
{
    m_depth = 0;
    Xmpp::IqResponseHandler::payloadComplete();
}

void GuidResultResponseHandler::payloadAborted()
{
    m_depth = 0;
    Xmpp::IqResponseHandler::payloadAborted();
}

} // namespace ZvMessageSet
