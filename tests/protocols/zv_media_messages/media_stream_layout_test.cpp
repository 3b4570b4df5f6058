// Layout names and conversions, layout sets, the media stream element and the selected stream
// configuration: exact output, round trips and refusals.
#include "protocols/zv_media_messages/media_stream_layout.h"
#include "protocols/zv_media_messages/selected_stream_configuration.h"
#include "tests/protocols/zv_media_messages/media_test_records.h"
#include "tests/protocols/zv_messages_common/message_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace ZvMessages;
using ZvMediaMessages::SelectedStreamConfiguration;
using ZvMediaMessages::SelectedStreamConfigurationReader;
using zvmediatest::configuration;
using zvmediatest::guidOf;
using zvmsgtest::captureOutput;
using zvmsgtest::parse;
using zvmsgtest::sameRecord;
using zvmsgtest::writeWith;
using zvmsgtest::xmllintAccepts;

TEST(Layout, EveryNameAndConversion)
{
    struct Case
    {
        uint32_t value;
        const char* name; // what layoutToString writes; "" when it writes nothing
    } cases[] = {
        {0, ""},        {1, "All equal"},    {2, "Speaker only"}, {3, "Overlaid"},
        {4, "Stacked"}, {5, "Presentation"}, {6, "Combined"},     {7, ""},
        {31, ""},       {0xFFFFFFFFu, ""},
    };
    for (const Case& c : cases) {
        Layout layout = Layout(c.value);
        bool written = false;
        std::string text =
            writeWith([&](TextBuffer<char>* out) { written = layoutToString(out, layout); });
        EXPECT_EQ(text, c.name) << c.value;
        EXPECT_EQ(written, c.name[0] != '\0') << c.value;
        EXPECT_STREQ(layoutName(layout), c.name) << c.value;
        if (c.name[0] != '\0') {
            EXPECT_EQ(layoutFromString(c.name, std::strlen(c.name)), layout) << c.name;
            // A counted text: the bytes after the length do not count.
            std::string longer = std::string(c.name) + "x";
            EXPECT_EQ(layoutFromString(longer.data(), longer.size() - 1), layout) << c.name;
            EXPECT_EQ(layoutFromString(longer.data(), longer.size()), LAYOUT_NONE) << c.name;
            EXPECT_EQ(layoutFromString(c.name, std::strlen(c.name) - 1), LAYOUT_NONE) << c.name;
        }
    }

    const char* unknown[] = {"", "all equal", "ALL EQUAL", " Stacked", "Stacked ", "BAAAAAAD"};
    for (const char* text : unknown) {
        EXPECT_EQ(layoutFromString(text, std::strlen(text)), LAYOUT_NONE) << text;
    }
    EXPECT_EQ(layoutFromString("Stacked", 7), LAYOUT_STACKED);
}

TEST(Layout, SetsAndTheirElements)
{
    uint32_t set = 0;
    for (uint32_t value = 1; value <= LAYOUT_LAST; ++value) {
        EXPECT_FALSE(layoutSetHas(set, Layout(value)));
        set = layoutSetWith(set, Layout(value));
        EXPECT_TRUE(layoutSetHas(set, Layout(value)));
    }
    EXPECT_EQ(set, LAYOUT_SET_NAMED);
    EXPECT_EQ(layoutSetWith(0, Layout(40)), 0u) << "no bit beyond the word";
    EXPECT_FALSE(layoutSetHas(0xFFFFFFFFu, Layout(32)));

    struct Case
    {
        uint32_t set;
        std::string xml;
    } cases[] = {
        {0, ""},
        {1u << 0 | 1u << 7 | 1u << 31, ""},
        {1u << 6 | 1u << 1, "<layout type=\"All equal\"/><layout type=\"Combined\"/>"},
        {LAYOUT_SET_NAMED,
         "<layout type=\"All equal\"/><layout type=\"Speaker only\"/><layout type=\"Overlaid\"/>"
         "<layout type=\"Stacked\"/><layout type=\"Presentation\"/><layout type=\"Combined\"/>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeWith([&](TextBuffer<char>* out) { writeLayoutElements(out, c.set); }),
                  c.xml);
    }
}

TEST(Layout, MediaStreamTypes)
{
    const char* words[] = {"", "mainAudio", "mainVideo", "extendedVideo"};
    for (int type = 0; type < 4; ++type) {
        EXPECT_STREQ(mediaStreamTypeName(MEDIA_STREAM_TYPE(type)), words[type]);
        EXPECT_EQ(mediaStreamTypeFromString(words[type], std::strlen(words[type])),
                  MEDIA_STREAM_TYPE(type));
    }
    EXPECT_STREQ(mediaStreamTypeName(MEDIA_STREAM_TYPE(4)), "");
    EXPECT_EQ(mediaStreamTypeFromString("MainAudio", 9), MEDIA_STREAM_TYPE_NONE);
}

TEST(Layout, MediaStreamDetailsElement)
{
    const std::string G = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    struct Case
    {
        const char* type;
        MediaStreamDetails details;
        std::string xml;
    } cases[] = {
        {"mainAudio",
         {guidOf(G.c_str()), false, 0, 0},
         "<media type=\"mainAudio\" guid=\"" + G + "\"/>"},
        {"mainVideo",
         {guidOf(G.c_str()), true, 4294967295u, 1u << 3 | 1u << 5},
         "<media type=\"mainVideo\" guid=\"" + G +
             "\" controlMuxId=\"4294967295\"><layout type=\"Overlaid\"/>"
             "<layout type=\"Presentation\"/></media>"},
        {"extendedVideo",
         {ZvGuid(), true, 0, 1u << 0 | 1u << 9},
         "<media type=\"extendedVideo\" guid=\"00000000-0000-0000-0000-000000000000\" "
         "controlMuxId=\"0\"/>"},
        {"a\"<&",
         {guidOf(G.c_str()), false, 0, 0},
         "<media type=\"a&quot;&lt;&amp;\" guid=\"" + G + "\"/>"},
    };
    for (const Case& c : cases) {
        std::string xml = writeWith(
            [&](TextBuffer<char>* out) { writeMediaStreamDetails(out, c.type, &c.details); });
        EXPECT_EQ(xml, c.xml);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
    }
}

std::string writeConfiguration(const SelectedStreamConfiguration& c)
{
    return writeWith(
        [&](TextBuffer<char>* out) { ZvMediaMessages::writeSelectedStreamConfiguration(out, &c); });
}

bool readConfiguration(const std::string& xml, SelectedStreamConfiguration* out)
{
    SelectedStreamConfigurationReader reader;
    reader.reset();
    EXPECT_TRUE(parse(&reader, xml)) << xml;
    return reader.getConfiguration(out);
}

TEST(SelectedStreamConfiguration, RoundTrips)
{
    const SelectedStreamConfiguration cases[] = {
        configuration(0, 0, 0, 0, 0, 0, 0),
        configuration(1280, 720, 16, 9, 1, 1, 0),
        configuration(4294967295u, 1, 4294967295u, 1, 6, 4294967295u, 255),
        configuration(640, 360, 4, 3, 4, 0x10, 7),
    };
    for (const SelectedStreamConfiguration& c : cases) {
        std::string xml = writeConfiguration(c);
        EXPECT_TRUE(xmllintAccepts(xml)) << xml;
        SelectedStreamConfiguration read = configuration(9, 9, 9, 9, 9, 9, 9);
        ASSERT_TRUE(readConfiguration(xml, &read)) << xml;
        EXPECT_TRUE(sameRecord(c, read)) << xml;
    }
}

TEST(SelectedStreamConfiguration, PartsLeftOutAndUnnamedLayouts)
{
    struct Case
    {
        const char* title;
        SelectedStreamConfiguration record;
        std::string xml;
        SelectedStreamConfiguration readBack;
    } cases[] = {
        {"all zero", configuration(0, 0, 0, 0, 0, 0, 0), "<configuration></configuration>",
         configuration(0, 0, 0, 0, 0, 0, 0)},
        {"half a size or ratio", configuration(640, 0, 0, 9, 0, 0, 0),
         "<configuration></configuration>", configuration(0, 0, 0, 0, 0, 0, 0)},
        {"layout without a name", configuration(0, 0, 0, 0, 9, 0, 0),
         "<configuration><layout type=\"BAAAAAAD\"/></configuration>",
         configuration(0, 0, 0, 0, 0, 0, 0)},
        {"version without flags", configuration(0, 0, 0, 0, 2, 0, 5),
         "<configuration><layout type=\"Speaker only\"/></configuration>",
         configuration(0, 0, 0, 0, 2, 0, 0)},
        {"everything", configuration(1920, 1080, 16, 9, 5, 3, 2),
         "<configuration><displaySize width=\"1920\" height=\"1080\"/><displayAspectRatio "
         "width=\"16\" height=\"9\"/><layout type=\"Presentation\"/><mediaInfo flags=\"3\" "
         "layoutVersion=\"2\"/></configuration>",
         configuration(1920, 1080, 16, 9, 5, 3, 2)},
    };
    for (const Case& c : cases) {
        std::string xml = writeConfiguration(c.record);
        EXPECT_EQ(xml, c.xml) << c.title;
        SelectedStreamConfiguration read;
        ASSERT_TRUE(readConfiguration(xml, &read)) << c.title;
        EXPECT_TRUE(sameRecord(read, c.readBack)) << c.title;
    }

    // Unknown layout names and unknown elements and attributes are no error.
    SelectedStreamConfiguration read;
    EXPECT_TRUE(readConfiguration("<configuration><layout type='stacked'/><x width='a'/>"
                                  "<displaySize width='2' height='3' depth='q'/></configuration>",
                                  &read));
    EXPECT_TRUE(sameRecord(read, configuration(2, 3, 0, 0, 0, 0, 0)));
}

TEST(SelectedStreamConfiguration, BadNumbersMarkItMalformed)
{
    struct Case
    {
        const char* title;
        const char* xml;
        const char* diagnostic;
    } cases[] = {
        {"width not a number", "<configuration><displaySize width='wide' height='2'/>",
         "Failed to parse attribute width as a number in stream configuration\n"},
        {"height too big", "<configuration><displayAspectRatio width='1' height='4294967296'/>",
         "Failed to parse attribute height as a number in stream configuration\n"},
        {"negative flags", "<configuration><mediaInfo flags='-1' layoutVersion='1'/>",
         "Failed to parse attribute flags as a number in stream configuration\n"},
        {"version above 255", "<configuration><mediaInfo flags='1' layoutVersion='256'/>",
         "Failed to parse attribute layoutVersion as a number in stream configuration\n"},
        {"empty width", "<configuration><displaySize width='' height='2'/>",
         "Failed to parse attribute width as a number in stream configuration\n"},
    };
    for (const Case& c : cases) {
        SelectedStreamConfigurationReader reader;
        SelectedStreamConfiguration read;
        std::string printed =
            captureOutput([&] { parse(&reader, std::string(c.xml) + "</configuration>"); });
        EXPECT_FALSE(reader.getConfiguration(&read)) << c.title;
        EXPECT_EQ(printed, c.diagnostic) << c.title;
        // reset() makes the reader fit for the next configuration.
        reader.reset();
        EXPECT_TRUE(reader.getConfiguration(&read)) << c.title;
        EXPECT_TRUE(sameRecord(read, SelectedStreamConfiguration())) << c.title;
    }
}

} // namespace
