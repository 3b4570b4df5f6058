// ZvMessageSet::RequiredMessageReader: the name the conference and whiteboard readers derive
// from. Every MessageReader now refuses until it has read a whole message (a reader given no
// root element must not hand out an empty record as if a message had said so), so this is the
// same template.
#pragma once

#include "protocols/zv_messages_common/message_reader.h"

namespace ZvMessageSet {

template <typename Reader, typename Record>
using RequiredMessageReader = MessageReader<Reader, Record>;

} // namespace ZvMessageSet
