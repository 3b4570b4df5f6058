// JID helpers of the XMPP stack: split a JID into its parts, validate it, escape and unescape
// its local part (XEP-0106) and compare two JIDs.
//
// Use:
// - splitJid(...) points into the given text; nothing is copied or terminated. Any out pointer
//   pair may be null.
// - validateJid(...) says whether a text is a usable bare (1) or full (2) JID, or neither (0).
// - escapeJid / unescapeJid write into a caller buffer (cut to its size, always terminated) or
//   hand the output in pieces to a callback.
// - compareJids(a, b) is 0 when the two are equal ignoring ASCII case.
#pragma once

namespace Xmpp {

enum JID_VALIDITY {
    JID_VALIDITY_INVALID = 0,
    JID_VALIDITY_BARE = 1,
    JID_VALIDITY_FULL = 2,
};

// node@domain/resource: the first "@" separates node and domain; the first "/" after the "@"
// (or anywhere without "@") starts the resource. Missing parts come back as null, length 0.
void splitJid(const char** node, unsigned long* nodeLength, const char** domain,
              unsigned long* domainLength, const char** resource, unsigned long* resourceLength,
              const char* text, unsigned long length);
void splitJid(char** node, unsigned long* nodeLength, char** domain, unsigned long* domainLength,
              char** resource, unsigned long* resourceLength, char* text, unsigned long length);

// The bare JID (node "@" domain, or the domain alone) and the resource.
void splitJid(const char** bare, unsigned long* bareLength, const char** resource,
              unsigned long* resourceLength, const char* text, unsigned long length);
void splitJid(char** bare, unsigned long* bareLength, char** resource,
              unsigned long* resourceLength, char* text, unsigned long length);

// 0 invalid, 1 valid bare JID, 2 valid full JID.
int validateJid(const char* jid, bool requireNode);
int validateJid(const char* jid, unsigned long length, bool requireNode);

// Writes the escaped (or unescaped) JID into out, cut to outSize and terminated when outSize is
// not 0; returns the number of characters stored. Only the part before the first "@" is
// processed; the rest is copied as it is.
unsigned long escapeJid(char* out, unsigned long outSize, const char* jid, unsigned long length);
unsigned long unescapeJid(char* out, unsigned long outSize, const char* jid, unsigned long length);

// Processes the whole text and hands the output to write in pieces.
typedef void (*JidWriteFunction)(void* context, const char* text, unsigned length);
void escapeJid(const char* text, unsigned length, JidWriteFunction write, void* context);
void unescapeJid(const char* text, unsigned length, JidWriteFunction write, void* context);

// 0 when both are equal ignoring ASCII case; no other normalisation.
int compareJids(const char* a, const char* b);

} // namespace Xmpp
