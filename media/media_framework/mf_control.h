// Text control messages: how text enters an instance (mf_control, mf_control_internal) and the
// one table-driven parser every receiver uses.
//
// A message is a first line naming it (and, for some messages, an argument), then one line per
// parameter: "name value". A receiver is a constant table of its messages; each message lists
// its parameters with their form and where the value goes in the receiver's record. A kind adds
// only its table and a two-line mf_process_<kind>_message that calls mf_parse_message.
//
// Grammar: lines end at '\n' (a carriage return is an ordinary character), a zero byte ends the
// message; a parameter line is its name up to the first space and its value up to the next
// space; a name alone keeps a value parameter's initial value and sets a flag. Errors go to the
// status callback as "Unrecognised message %s to <receiver>.", "Unrecognised parameter %s in
// <message> to <receiver>." and "Unable to parse %s for parameter <message>.<parameter>", and
// never stop the parse; the quiet variant reports nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct mf_global_context_t;
struct mf_pipe_manager;

enum mf_param_form_t : uint8_t {
    MF_FORM_U8,
    MF_FORM_U16,
    MF_FORM_U32,
    MF_FORM_U64,
    MF_FORM_X32, // hexadecimal, no prefix
    MF_FORM_X64,
    MF_FORM_S8,
    MF_FORM_S16,
    MF_FORM_S32,
    MF_FORM_S64,
    MF_FORM_U64_LIST, // numbers separated by single spaces; count at count_offset (uint32)
    MF_FORM_WORD,     // one of words: position 1..n (uint8); absent 0; any other word n + 1
    MF_FORM_FLAG      // the bare name: value 1 (uint8)
};

struct mf_param_desc_t
{
    const char* name;
    mf_param_form_t form;
    uint32_t offset;
    int32_t present_offset; // uint8 present byte, or -1
    int64_t initial;
    const char* const* words; // MF_FORM_WORD
    uint16_t word_count;      // MF_FORM_WORD; MF_FORM_U64_LIST: capacity
    uint32_t count_offset;    // MF_FORM_U64_LIST
};

enum mf_first_line_t : uint8_t {
    MF_FIRST_LINE_NONE,
    MF_FIRST_LINE_TEXT,         // the rest of the first line (const char* at arg_offset)
    MF_FIRST_LINE_WORD_AND_TEXT // next word at arg_offset, the rest after it at arg2_offset
};

struct mf_message_desc_t
{
    const char* name;
    mf_first_line_t first_line;
    uint32_t arg_offset;
    uint32_t arg2_offset;
    const mf_param_desc_t* params;
    uint16_t param_count;
};

struct mf_receiver_desc_t
{
    const char* name; // in error texts
    const mf_message_desc_t* messages;
    uint16_t message_count;
    uint32_t record_size; // the record is zeroed before the message's initial values are set
};

// Table helpers.
constexpr mf_param_desc_t mf_param(const char* name, mf_param_form_t form, size_t offset,
                                   long present_offset = -1, int64_t initial = 0)
{
    return {name, form, uint32_t(offset), int32_t(present_offset), initial, nullptr, 0, 0};
}
constexpr mf_param_desc_t mf_param_words(const char* name, const char* const* words, uint16_t count,
                                         size_t offset, long present_offset = -1)
{
    return {name, MF_FORM_WORD, uint32_t(offset), int32_t(present_offset), 0, words, count, 0};
}
constexpr mf_param_desc_t mf_param_list(const char* name, size_t offset, uint16_t capacity,
                                        size_t count_offset)
{
    return {name, MF_FORM_U64_LIST, uint32_t(offset), -1,
            0,    nullptr,          capacity,         uint32_t(count_offset)};
}

// Word sets of yes/no and on/off parameters (stored 1 and 2; any other word 3).
extern const char* const mf_words_yes_no[2];
extern const char* const mf_words_on_off[2];

// Parses text[0, length) in place (text[length] must be writable; terminators are written into
// the text) into record. Returns the message number (1 for the first of the table) or 0 when
// the name is not the receiver's. Errors go to mf's status callback on object (none when mf is
// null or quiet is set). Text pointers in the record point into text.
unsigned mf_parse_message(const mf_receiver_desc_t* receiver, mf_global_context_t* mf,
                          uint64_t object, void* record, char* text, unsigned length, bool quiet);

// Delivery: through the pipe manager's watch (null: the default manager), then
// mf_control_internal of the local instance.
void mf_control(uint64_t instance, uint64_t object, const char* text, unsigned length,
                const uint8_t* attachment, unsigned attachment_length,
                mf_pipe_manager* pipe_manager);
void mf_control(uint64_t instance, uint64_t object, const char* text, unsigned length,
                mf_pipe_manager* pipe_manager);
void mf_control(uint64_t instance, uint64_t instance_again, uint64_t object, const char* text,
                unsigned length, mf_pipe_manager* pipe_manager);
// Object messages are copied into the object's queue; global messages (object 0) are parsed and
// carried out on the calling thread before it returns. Text and attachment are only read.
void mf_control_internal(uint64_t instance, uint64_t object, const char* text, unsigned length,
                         const uint8_t* attachment, unsigned attachment_length);
