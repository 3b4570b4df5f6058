// Remote-input events (mouse, keyboard, synchronise, annotation) that travel inside a media
// stream to the far end, in their binary form and in the short text form of mouse events.
//
// How to use:
// 1. To send: zv_event_translator_construct_..._event(&event) clears the record and returns its
//    type's part; fill it, then zv_event_translator_write_event(buffer, size, &event).
// 2. To receive: zv_event_translator_parse_event(&event, data, length), or
//    zv_event_translator_parse_event_from_string for the text form ("m<x>,<y>,<letters>",
//    "w<x>,<y>,<letters>").
// Plain functions without state; any thread.
#pragma once

#include <cstdint>

enum ZV_EVENT_TYPE : uint8_t {
    ZV_EVENT_TYPE_MOUSE = 0,
    ZV_EVENT_TYPE_KEYBOARD = 1,
    ZV_EVENT_TYPE_SYNCHRONIZE = 2,
    ZV_EVENT_TYPE_ANNOTATION = 3
};

// Mouse flags.
enum : uint32_t {
    ZV_MOUSE_EVENT_LEFT_BUTTON = 0x10,
    ZV_MOUSE_EVENT_RIGHT_BUTTON = 0x20,
    ZV_MOUSE_EVENT_MIDDLE_BUTTON = 0x40,
    ZV_MOUSE_EVENT_BUTTON_DOWN = 0x80,
    ZV_MOUSE_EVENT_WHEEL_DOWN = 0x100,
    ZV_MOUSE_EVENT_WHEEL_UP = 0x200
};

struct ZvMouseEvent
{
    uint32_t flags;
    uint16_t x;
    uint16_t y;
};

struct ZvKeyboardEvent
{
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
};

struct ZvSynchronizeEvent
{
    uint32_t value;
};

struct ZvAnnotationEvent
{
    uint16_t value1;
    uint16_t value2;
};

struct ZvEvent
{
    uint8_t version; // always 0
    uint8_t type;    // ZV_EVENT_TYPE
    union {
        ZvMouseEvent mouse;
        ZvKeyboardEvent keyboard;
        ZvSynchronizeEvent synchronize;
        ZvAnnotationEvent annotation;
    };
};

// Clear the whole record, set the type and return the type's part.
ZvMouseEvent* zv_event_translator_construct_mouse_event(ZvEvent* event);
ZvKeyboardEvent* zv_event_translator_construct_keyboard_event(ZvEvent* event);
ZvSynchronizeEvent* zv_event_translator_construct_synchronize_event(ZvEvent* event);
ZvAnnotationEvent* zv_event_translator_construct_annonation_event(ZvEvent* event);

// Writes the binary form (big-endian fields, no padding). Returns the bytes written, or -1 when
// the buffer is too small. A type above 3 writes only the two header bytes.
int zv_event_translator_write_event(unsigned char* buffer, unsigned size, const ZvEvent* event);

// Reads the binary form; false when the data ends early, the version is not 0 or the type is
// unknown. The event is written only on success.
bool zv_event_translator_parse_event(ZvEvent* event, const unsigned char* data, unsigned length);

// Reads the text form of a mouse event; false for anything else. The event is written only on
// success.
bool zv_event_translator_parse_event_from_string(ZvEvent* event, const char* text, unsigned length);
