// The table-driven control-message parser and the delivery of messages into an instance.
#include "media/media_framework/mf_control.h"
#include "media/media_framework/mf_pipe_manager.h"

#include "media/media_framework/mf_internal.h"
#include "media/media_framework/mf_objects.h"

#include <cstring>
#include <string>
#include <vector>

const char* const mf_words_yes_no[2] = {"yes", "no"};
const char* const mf_words_on_off[2] = {"on", "off"};

namespace {

// Global message texts up to this size are parsed from a stack copy; longer ones from the heap.
const unsigned MF_CONTROL_STACK_TEXT = 4096;

struct mf_parse_state
{
    mf_global_context_t* mf;
    uint64_t object;
    bool quiet;
};

void mf_parse_report(const mf_parse_state& state, const char* format, const char* a,
                     const char* b = "", const char* c = "")
{
    if (state.quiet || state.mf == nullptr) {
        return;
    }
    mf_errorf(state.mf, state.object, format, a, b, c);
}

bool mf_parse_digits(const char* value, uint64_t limit, bool hex, uint64_t* result)
{
    uint64_t v = 0;
    bool ok = true;
    for (const char* p = value; *p != 0; p++) {
        unsigned digit;
        char ch = *p;
        if (ch >= '0' && ch <= '9') {
            digit = unsigned(ch - '0');
        } else if (hex && ch >= 'a' && ch <= 'f') {
            digit = unsigned(ch - 'a' + 10);
        } else if (hex && ch >= 'A' && ch <= 'F') {
            digit = unsigned(ch - 'A' + 10);
        } else {
            ok = false;
            break;
        }
        unsigned base = hex ? 16 : 10;
        if (v > (UINT64_MAX - digit) / base) {
            ok = false;
            break;
        }
        v = v * base + digit;
    }
    *result = v;
    return ok && v <= limit;
}

// Stores value at the field; false when it does not parse or is out of the field's range.
bool mf_parse_number(uint8_t* record, const mf_param_desc_t& param, const char* value,
                     uint32_t offset)
{
    uint8_t* field = record + offset;
    uint64_t u = 0;
    bool ok;
    switch (param.form) {
    case MF_FORM_U8:
        if ((ok = mf_parse_digits(value, UINT8_MAX, false, &u))) {
            *field = uint8_t(u);
        }
        return ok;
    case MF_FORM_U16:
        if ((ok = mf_parse_digits(value, UINT16_MAX, false, &u))) {
            uint16_t v = uint16_t(u);
            memcpy(field, &v, sizeof v);
        }
        return ok;
    case MF_FORM_U32:
    case MF_FORM_X32:
        if ((ok = mf_parse_digits(value, UINT32_MAX, param.form == MF_FORM_X32, &u))) {
            uint32_t v = uint32_t(u);
            memcpy(field, &v, sizeof v);
        }
        return ok;
    case MF_FORM_U64:
    case MF_FORM_X64:
    case MF_FORM_U64_LIST:
        // A 64-bit field keeps the digits before the offending character.
        ok = mf_parse_digits(value, UINT64_MAX, param.form == MF_FORM_X64, &u);
        memcpy(field, &u, sizeof u);
        return ok;
    default:
        break;
    }
    bool negative = value[0] == '-';
    ok = mf_parse_digits(value + (negative ? 1 : 0), uint64_t(INT64_MAX) + (negative ? 1 : 0),
                         false, &u);
    int64_t s = negative ? int64_t(0 - u) : int64_t(u);
    switch (param.form) {
    case MF_FORM_S8:
        if ((ok = ok && s >= INT8_MIN && s <= INT8_MAX)) {
            *reinterpret_cast<int8_t*>(field) = int8_t(s);
        }
        return ok;
    case MF_FORM_S16:
        if ((ok = ok && s >= INT16_MIN && s <= INT16_MAX)) {
            int16_t v = int16_t(s);
            memcpy(field, &v, sizeof v);
        }
        return ok;
    case MF_FORM_S32:
        if ((ok = ok && s >= INT32_MIN && s <= INT32_MAX)) {
            int32_t v = int32_t(s);
            memcpy(field, &v, sizeof v);
        }
        return ok;
    default:
        memcpy(field, &s, sizeof s);
        return ok;
    }
}

void mf_param_set_initial(uint8_t* record, const mf_param_desc_t& param)
{
    if (param.initial == 0) {
        return;
    }
    uint8_t* field = record + param.offset;
    switch (param.form) {
    case MF_FORM_U8:
    case MF_FORM_S8:
    case MF_FORM_WORD:
    case MF_FORM_FLAG:
        *field = uint8_t(param.initial);
        break;
    case MF_FORM_U16:
    case MF_FORM_S16: {
        uint16_t v = uint16_t(param.initial);
        memcpy(field, &v, sizeof v);
        break;
    }
    case MF_FORM_U32:
    case MF_FORM_X32:
    case MF_FORM_S32: {
        uint32_t v = uint32_t(param.initial);
        memcpy(field, &v, sizeof v);
        break;
    }
    default:
        memcpy(field, &param.initial, sizeof param.initial);
        break;
    }
}

void mf_parse_value(const mf_parse_state& state, const mf_message_desc_t& message,
                    const mf_param_desc_t& param, uint8_t* record, char* value, char* line_rest)
{
    if (param.form == MF_FORM_FLAG) {
        record[param.offset] = 1;
        return;
    }
    if (value == nullptr) {
        return; // the name alone: the initial value stays
    }
    if (param.form == MF_FORM_WORD) {
        uint8_t position = uint8_t(param.word_count + 1);
        for (uint16_t i = 0; i < param.word_count; i++) {
            if (strcmp(value, param.words[i]) == 0) {
                position = uint8_t(i + 1);
                break;
            }
        }
        record[param.offset] = position;
        return;
    }
    if (param.form == MF_FORM_U64_LIST) {
        // The whole rest of the line, one number per single space.
        uint32_t count = 0;
        char* element = line_rest;
        while (element != nullptr) {
            char* space = strchr(element, ' ');
            if (space != nullptr) {
                *space = 0;
            }
            bool last = space == nullptr;
            if (!(last && *element == 0 && count > 0)) {
                if (count < param.word_count) {
                    if (!mf_parse_number(record, param, element,
                                         param.offset + count * uint32_t(sizeof(uint64_t)))) {
                        mf_parse_report(state, "Unable to parse %s for parameter %s.%s", element,
                                        message.name, param.name);
                    }
                    count++;
                }
            }
            element = last ? nullptr : space + 1;
        }
        memcpy(record + param.count_offset, &count, sizeof count);
        return;
    }
    if (!mf_parse_number(record, param, value, param.offset)) {
        mf_parse_report(state, "Unable to parse %s for parameter %s.%s", value, message.name,
                        param.name);
    }
}

} // namespace

unsigned mf_parse_message(const mf_receiver_desc_t* receiver, mf_global_context_t* mf,
                          uint64_t object, void* record_memory, char* text, unsigned length,
                          bool quiet)
{
    mf_parse_state state{mf, object, quiet};
    auto* record = static_cast<uint8_t*>(record_memory);
    text[length] = 0;
    char* end = text + strlen(text); // a zero byte ends the message
    char* line_end = strchr(text, '\n');
    char* next_line = line_end != nullptr ? line_end + 1 : end;
    if (line_end != nullptr) {
        *line_end = 0;
    }
    char* first_rest = strchr(text, ' ');
    if (first_rest != nullptr) {
        *first_rest++ = 0;
    }
    const mf_message_desc_t* message = nullptr;
    unsigned number = 0;
    for (uint16_t i = 0; i < receiver->message_count; i++) {
        if (strcmp(text, receiver->messages[i].name) == 0) {
            message = &receiver->messages[i];
            number = i + 1u;
            break;
        }
    }
    if (message == nullptr) {
        if (!quiet && mf != nullptr) {
            mf_errorf(mf, object, "Unrecognised message %s to %s.", text, receiver->name);
        }
        return 0;
    }
    memset(record, 0, receiver->record_size);
    for (uint16_t i = 0; i < message->param_count; i++) {
        mf_param_set_initial(record, message->params[i]);
    }
    if (message->first_line == MF_FIRST_LINE_TEXT) {
        const char* argument = first_rest;
        memcpy(record + message->arg_offset, &argument, sizeof argument);
    } else if (message->first_line == MF_FIRST_LINE_WORD_AND_TEXT) {
        const char* word = first_rest;
        const char* rest = nullptr;
        if (first_rest != nullptr) {
            char* space = strchr(first_rest, ' ');
            if (space != nullptr) {
                *space = 0;
                rest = space + 1;
            }
        }
        memcpy(record + message->arg_offset, &word, sizeof word);
        memcpy(record + message->arg2_offset, &rest, sizeof rest);
    }
    if (message->param_count == 0) {
        return number;
    }
    for (char* line = next_line; line < end;) {
        char* eol = strchr(line, '\n');
        char* following = eol != nullptr ? eol + 1 : end;
        if (eol != nullptr) {
            *eol = 0;
        }
        if (*line != 0) {
            char* value = nullptr;
            char* rest = nullptr;
            char* space = strchr(line, ' ');
            if (space != nullptr) {
                *space = 0;
                rest = space + 1;
            }
            const mf_param_desc_t* param = nullptr;
            for (uint16_t i = 0; i < message->param_count; i++) {
                if (strcmp(line, message->params[i].name) == 0) {
                    param = &message->params[i];
                    break;
                }
            }
            if (param == nullptr) {
                mf_parse_report(state, "Unrecognised parameter %s in %s to %s.", line,
                                message->name, receiver->name);
            } else {
                if (rest != nullptr && param->form != MF_FORM_U64_LIST) {
                    value = rest;
                    char* after = strchr(rest, ' ');
                    if (after != nullptr) {
                        *after = 0;
                    }
                }
                if (rest != nullptr && param->form == MF_FORM_U64_LIST) {
                    value = rest;
                }
                mf_parse_value(state, *message, *param, record, value, rest);
                if (param->present_offset >= 0) {
                    record[param->present_offset] = 1;
                }
            }
        }
        line = following;
    }
    return number;
}

void mf_control(uint64_t instance, uint64_t object, const char* text, unsigned length,
                const uint8_t* attachment, unsigned attachment_length,
                mf_pipe_manager* pipe_manager)
{
    mf_pipe_manager_control(instance, object, text, length, attachment, attachment_length,
                            pipe_manager);
}

void mf_control(uint64_t instance, uint64_t object, const char* text, unsigned length,
                mf_pipe_manager* pipe_manager)
{
    mf_pipe_manager_control(instance, object, text, length, nullptr, 0, pipe_manager);
}

void mf_control(uint64_t instance, uint64_t instance_again, uint64_t object, const char* text,
                unsigned length, mf_pipe_manager* pipe_manager)
{
    mf_global_context_t* mf = mf_get_global_context(instance);
    if (instance_again != instance || object != 0) {
        mf_errorf(mf, object, "Global message with mismatched handles ignored.");
        return;
    }
    mf_pipe_manager_control(instance, 0, text, length, nullptr, 0, pipe_manager);
}

void mf_control_internal(uint64_t instance, uint64_t object, const char* text, unsigned length,
                         const uint8_t* attachment, unsigned attachment_length)
{
    mf_global_context_t* mf = mf_get_global_context(instance);
    if (text == nullptr) {
        length = 0;
        text = "";
    }
    if (object != 0) {
        if ((object & mf->handle_check_mask) != mf->handle_check_bits) {
            mf_errorf(mf, 0, "mf control handle check failed %llu %llu %llu",
                      (unsigned long long)object, (unsigned long long)mf->handle_check_mask,
                      (unsigned long long)mf->handle_check_bits);
            return;
        }
        mf_object_t* target = mf_find_object(mf, object);
        if (target == nullptr) {
            std::string copy(text, strnlen(text, length));
            mf_errorf(mf, 0, "Unknown Object handle %llx was sent a control message:\n%s\n",
                      (unsigned long long)object, copy.c_str());
            return;
        }
        mf_data_block_t* block = nullptr;
        if (attachment != nullptr && attachment_length > 0) {
            block = mf_data_block_create(mf, attachment, attachment_length, "control attachment");
        }
        mf_object_post_message(mf, target, MF_MESSAGE_CONTROL, text, length, block);
        return;
    }
    char stack_copy[MF_CONTROL_STACK_TEXT + 1];
    std::vector<char> heap_copy;
    char* copy = stack_copy;
    if (length > MF_CONTROL_STACK_TEXT) {
        heap_copy.resize(size_t(length) + 1);
        copy = heap_copy.data();
    }
    memcpy(copy, text, length);
    copy[length] = 0;
    mf_global_message_t message;
    unsigned number = mf_process_global_message(mf, 0, &message, copy, length);
    mf_global_execute(mf, number, &message, attachment, attachment_length);
}
