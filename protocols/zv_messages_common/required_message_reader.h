// ZvMessageSet::RequiredMessageReader: a MessageReader that refuses until it has read a whole
// message. A reader that was given no root element (an empty payload, or one cut before its
// root's start tag ended) must not hand out an empty record as if a message had said so: for a
// message with required values that would turn "nothing arrived" into a request with all-zero
// GUIDs.
//
// How to use: derive from it exactly as from MessageReader (message_reader.h).
#pragma once

#include "protocols/zv_messages_common/message_reader.h"

namespace ZvMessageSet {

template <typename Reader, typename Record>
class RequiredMessageReader : public MessageReader<Reader, Record>
{
protected:
    RequiredMessageReader() { this->m_error = true; }
};

} // namespace ZvMessageSet
