#include "common/session_description/zv_event_translator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct TextCase
{
    const char* title;
    const char* text;
    bool ok;
    uint16_t x;
    uint16_t y;
    uint32_t flags;
};

TEST(ZvEventTranslator, TextFormTable)
{
    const TextCase cases[] = {
        {"left button down", "m100,200,ld", true, 100, 200, 0x90},
        {"plain move", "m100,200,", true, 100, 200, 0},
        {"no second comma", "m100,200", false, 0, 0, 0},
        {"right button", "m1,2,r", true, 1, 2, 0x20},
        {"middle button down", "m1,2,md", true, 1, 2, 0xC0},
        {"left wins over right", "m1,2,rl", true, 1, 2, 0x10},
        {"wheel up", "w5,6,u", true, 5, 6, 0x200},
        {"wheel down", "w5,6,d", true, 5, 6, 0x100},
        {"wheel without direction", "w5,6,", false, 0, 0, 0},
        {"wheel with unknown letter", "w5,6,x", false, 0, 0, 0},
        {"upper-case kind", "M1,2,", false, 0, 0, 0},
        {"unknown kind", "k1,2,", false, 0, 0, 0},
        {"too short", "m", false, 0, 0, 0},
        {"no x digits", "m,2,", false, 0, 0, 0},
        {"no y digits", "m1,,", false, 0, 0, 0},
        {"nothing after first comma", "m1,", false, 0, 0, 0},
        {"x not a number", "m1a,2,", false, 0, 0, 0},
        {"x beyond 16 bits", "m65536,2,", false, 0, 0, 0},
        {"largest coordinates", "m65535,65535,", true, 65535, 65535, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.title);
        ZvEvent event;
        std::memset(&event, 0xAB, sizeof event);
        ZvEvent before = event;
        bool ok = zv_event_translator_parse_event_from_string(&event, c.text,
                                                              unsigned(std::strlen(c.text)));
        ASSERT_EQ(c.ok, ok);
        if (!ok) {
            EXPECT_EQ(0, std::memcmp(&before, &event, sizeof event)) << "failure left output";
            continue;
        }
        EXPECT_EQ(0, event.version);
        EXPECT_EQ(ZV_EVENT_TYPE_MOUSE, event.type);
        EXPECT_EQ(c.x, event.mouse.x);
        EXPECT_EQ(c.y, event.mouse.y);
        EXPECT_EQ(c.flags, event.mouse.flags);
    }
}

std::vector<unsigned char> write(const ZvEvent& event, unsigned size = 64)
{
    std::vector<unsigned char> buffer(size);
    int length = zv_event_translator_write_event(buffer.data(), size, &event);
    if (length < 0) {
        return {};
    }
    buffer.resize(unsigned(length));
    return buffer;
}

TEST(ZvEventTranslator, BinaryFormTableAndRoundTrip)
{
    ZvEvent mouse;
    ZvMouseEvent* m = zv_event_translator_construct_mouse_event(&mouse);
    m->flags = 0x90;
    m->x = 0x0102;
    m->y = 0x0304;
    ZvEvent keyboard;
    ZvKeyboardEvent* k = zv_event_translator_construct_keyboard_event(&keyboard);
    k->value1 = 1;
    k->value2 = 2;
    k->value3 = 3;
    ZvEvent sync;
    zv_event_translator_construct_synchronize_event(&sync)->value = 0xA1B2C3D4;
    ZvEvent annotation;
    ZvAnnotationEvent* a = zv_event_translator_construct_annonation_event(&annotation);
    a->value1 = 0xBEEF;
    a->value2 = 7;

    struct Case
    {
        const char* title;
        const ZvEvent* event;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"mouse", &mouse, {0, 0, 0, 0, 0, 0x90, 1, 2, 3, 4}},
        {"keyboard: second and third values swap on the wire",
         &keyboard,
         {0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 2}},
        {"synchronise", &sync, {0, 2, 0xA1, 0xB2, 0xC3, 0xD4}},
        {"annotation", &annotation, {0, 3, 0xBE, 0xEF, 0, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.bytes, write(*c.event));
        // Every buffer one byte short fails.
        EXPECT_EQ(-1, zv_event_translator_write_event(std::vector<unsigned char>(64).data(),
                                                      unsigned(c.bytes.size() - 1), c.event));
        ZvEvent parsed;
        ASSERT_TRUE(
            zv_event_translator_parse_event(&parsed, c.bytes.data(), unsigned(c.bytes.size())));
        EXPECT_EQ(c.bytes, write(parsed));
        // Every truncated prefix is refused.
        for (unsigned n = 0; n < c.bytes.size(); ++n) {
            EXPECT_FALSE(zv_event_translator_parse_event(&parsed, c.bytes.data(), n)) << n;
        }
    }
    unsigned char nine[9];
    EXPECT_EQ(-1, zv_event_translator_write_event(nine, sizeof nine, &mouse));
}

TEST(ZvEventTranslator, UnknownTypesAndVersions)
{
    ZvEvent event;
    zv_event_translator_construct_mouse_event(&event);
    event.type = 9;
    EXPECT_EQ((std::vector<unsigned char>{0, 9}), write(event));

    const unsigned char version1[] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(zv_event_translator_parse_event(&event, version1, sizeof version1));
    EXPECT_EQ("unsupported event protocol version (1)\n", testing::internal::GetCapturedStdout());

    const unsigned char type4[] = {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    testing::internal::CaptureStdout();
    EXPECT_FALSE(zv_event_translator_parse_event(&event, type4, sizeof type4));
    EXPECT_EQ("unsupported event type 4\n", testing::internal::GetCapturedStdout());
}

} // namespace
