#include "common/session_description/zv_event_translator.h"

#include "common/text_utils/zv_number_parse.h"
#include "common/text_utils/zv_printf.h"

#include <cstring>

namespace {

const unsigned kHeaderLength = 2;

// Bytes after the header, by type.
unsigned bodyLength(uint8_t type)
{
    switch (type) {
    case ZV_EVENT_TYPE_MOUSE:
        return 8;
    case ZV_EVENT_TYPE_KEYBOARD:
        return 12;
    case ZV_EVENT_TYPE_SYNCHRONIZE:
        return 4;
    case ZV_EVENT_TYPE_ANNOTATION:
        return 4;
    default:
        return 0;
    }
}

void put16(unsigned char* out, uint16_t value)
{
    out[0] = static_cast<unsigned char>(value >> 8);
    out[1] = static_cast<unsigned char>(value);
}

void put32(unsigned char* out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value >> 16));
    put16(out + 2, static_cast<uint16_t>(value));
}

uint16_t get16(const unsigned char* in)
{
    return static_cast<uint16_t>(in[0] << 8 | in[1]);
}

uint32_t get32(const unsigned char* in)
{
    return static_cast<uint32_t>(get16(in)) << 16 | get16(in + 2);
}

bool contains(const char* text, unsigned length, char c)
{
    return length && std::memchr(text, c, length);
}

} // namespace

ZvMouseEvent* zv_event_translator_construct_mouse_event(ZvEvent* event)
{
    std::memset(event, 0, sizeof *event);
    event->type = ZV_EVENT_TYPE_MOUSE;
    return &event->mouse;
}

ZvKeyboardEvent* zv_event_translator_construct_keyboard_event(ZvEvent* event)
{
    std::memset(event, 0, sizeof *event);
    event->type = ZV_EVENT_TYPE_KEYBOARD;
    return &event->keyboard;
}

ZvSynchronizeEvent* zv_event_translator_construct_synchronize_event(ZvEvent* event)
{
    std::memset(event, 0, sizeof *event);
    event->type = ZV_EVENT_TYPE_SYNCHRONIZE;
    return &event->synchronize;
}

ZvAnnotationEvent* zv_event_translator_construct_annonation_event(ZvEvent* event)
{
    std::memset(event, 0, sizeof *event);
    event->type = ZV_EVENT_TYPE_ANNOTATION;
    return &event->annotation;
}

int zv_event_translator_write_event(unsigned char* buffer, unsigned size, const ZvEvent* event)
{
    unsigned total = kHeaderLength + bodyLength(event->type);
    if (size < total) {
        return -1;
    }
    buffer[0] = event->version;
    buffer[1] = event->type;
    unsigned char* body = buffer + kHeaderLength;
    switch (event->type) {
    case ZV_EVENT_TYPE_MOUSE:
        put32(body, event->mouse.flags);
        put16(body + 4, event->mouse.x);
        put16(body + 6, event->mouse.y);
        break;
    case ZV_EVENT_TYPE_KEYBOARD:
        // The wire carries the record's third value before its second.
        put32(body, event->keyboard.value1);
        put32(body + 4, event->keyboard.value3);
        put32(body + 8, event->keyboard.value2);
        break;
    case ZV_EVENT_TYPE_SYNCHRONIZE:
        put32(body, event->synchronize.value);
        break;
    case ZV_EVENT_TYPE_ANNOTATION:
        put16(body, event->annotation.value1);
        put16(body + 2, event->annotation.value2);
        break;
    default:
        break;
    }
    return static_cast<int>(total);
}

bool zv_event_translator_parse_event(ZvEvent* event, const unsigned char* data, unsigned length)
{
    if (length < kHeaderLength) {
        return false;
    }
    if (data[0] != 0) {
        zv_printf("unsupported event protocol version (%u)\n", unsigned(data[0]));
        return false;
    }
    if (data[1] > ZV_EVENT_TYPE_ANNOTATION) {
        zv_printf("unsupported event type %u\n", unsigned(data[1]));
        return false;
    }
    if (length < kHeaderLength + bodyLength(data[1])) {
        return false;
    }
    ZvEvent parsed;
    std::memset(&parsed, 0, sizeof parsed);
    parsed.type = data[1];
    const unsigned char* body = data + kHeaderLength;
    switch (parsed.type) {
    case ZV_EVENT_TYPE_MOUSE:
        parsed.mouse.flags = get32(body);
        parsed.mouse.x = get16(body + 4);
        parsed.mouse.y = get16(body + 6);
        break;
    case ZV_EVENT_TYPE_KEYBOARD:
        parsed.keyboard.value1 = get32(body);
        parsed.keyboard.value3 = get32(body + 4);
        parsed.keyboard.value2 = get32(body + 8);
        break;
    case ZV_EVENT_TYPE_SYNCHRONIZE:
        parsed.synchronize.value = get32(body);
        break;
    default:
        parsed.annotation.value1 = get16(body);
        parsed.annotation.value2 = get16(body + 2);
        break;
    }
    *event = parsed;
    return true;
}

bool zv_event_translator_parse_event_from_string(ZvEvent* event, const char* text, unsigned length)
{
    if (length < 2 || (text[0] != 'm' && text[0] != 'w')) {
        return false;
    }
    ZvEvent parsed;
    std::memset(&parsed, 0, sizeof parsed);
    parsed.type = ZV_EVENT_TYPE_MOUSE;

    const char* end = text + length;
    const char* x = text + 1;
    const char* comma = static_cast<const char*>(std::memchr(x, ',', end - x));
    if (!comma || comma == x || !parseToUnsigned(&parsed.mouse.x, x, comma - x, 10)) {
        return false;
    }
    const char* y = comma + 1;
    if (y == end) {
        return false;
    }
    comma = static_cast<const char*>(std::memchr(y, ',', end - y));
    if (!comma || comma == y || !parseToUnsigned(&parsed.mouse.y, y, comma - y, 10)) {
        return false;
    }
    const char* rest = comma + 1;
    unsigned restLength = static_cast<unsigned>(end - rest);

    if (text[0] == 'm') {
        if (contains(rest, restLength, 'l')) {
            parsed.mouse.flags |= ZV_MOUSE_EVENT_LEFT_BUTTON;
        } else if (contains(rest, restLength, 'r')) {
            parsed.mouse.flags |= ZV_MOUSE_EVENT_RIGHT_BUTTON;
        } else if (contains(rest, restLength, 'm')) {
            parsed.mouse.flags |= ZV_MOUSE_EVENT_MIDDLE_BUTTON;
        }
        if (contains(rest, restLength, 'd')) {
            parsed.mouse.flags |= ZV_MOUSE_EVENT_BUTTON_DOWN;
        }
    } else if (contains(rest, restLength, 'u')) {
        parsed.mouse.flags = ZV_MOUSE_EVENT_WHEEL_UP;
    } else if (contains(rest, restLength, 'd')) {
        parsed.mouse.flags = ZV_MOUSE_EVENT_WHEEL_DOWN;
    } else {
        return false; // also an empty rest
    }
    *event = parsed;
    return true;
}
