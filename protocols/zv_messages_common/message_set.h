// The shape shared by every server message set (ZvManagementClientMessages, ZvControlMessages,
// ZvMeetroomMessages, ...), and the helpers its readers and writers are built from.
//
// A message set is one namespace. Per message it holds:
// 1. A record: a plain struct of value fields (fixed text arrays, ZvGuid, numbers, booleans,
//    counted arrays), copied whole, owning no memory.
// 2. A writer, writeXxxRequest(TextBuffer<char>*, const XxxRequest*), appending the message's XML.
//    Writers never fail; an overflowed buffer shows in its counts and the sender refuses to send
//    it. Every text goes through writeEscaped (message_set_writer.h), so any record writes
//    well-formed XML.
// 3. A reader, XxxRequestReader, derived from ZvMessageSet::MessageReader<XxxRequestReader,
//    XxxRequest> (message_reader.h, which shows the shape to copy): the base matches and clears
//    the root, counts depth and keeps the error flag; the reader's readRoot checks attributes
//    (and readChild / readText children) as they are read; a bad value prints one diagnostic line
//    and calls refuse(); getRequest(XxxRequest*) copies the record out and returns true unless
//    the message was refused (nothing is copied then). Server input never reaches an assertion.
// 4. A response handler, XxxResponseHandler, an Xmpp::IqResponseHandler that parses the answer
//    into its record; getResponse(XxxResponse*) copies it out and returns the condition.
//    Handlers never refuse: values that do not parse read as 0.
//
// The tests of every set have one shape (tests/protocols/zv_messages_common/
// message_test_support.h): a write-read round-trip table, hostile strings through every writer
// checked well-formed by xmllint and read back, refusal tables, truncated-prefix sweeps, and a
// fuzz target per set under fuzz/ seeded with writer output.
#pragma once

#include "protocols/zv_messages_common/message_reader.h"
#include "protocols/zv_messages_common/message_set_reader.h"
#include "protocols/zv_messages_common/message_set_writer.h"
#include "protocols/zv_namespace.h"
