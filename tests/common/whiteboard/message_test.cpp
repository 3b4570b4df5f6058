// Whiteboard messages and bundles as JSON: the member layout of each message, round trips,
// texts written by another JSON implementation (python3's json module), and hostile input.
#include "common/whiteboard/message.h"

#include "tests/support/system_python.h"
#include "tests/support/test_support.h"

#include "tests/common/whiteboard/whiteboard_text.h"
#include <cjson/cJSON.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace whiteboard;

namespace {

using test::svg;

const char* const GUID = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string ID = std::string(GUID) + ":12";

PathID pathId(unsigned number)
{
    PathID id;
    EXPECT_TRUE(zv_guid_from_string(&id.guid, GUID));
    id.number = number;
    return id;
}

std::string written(const MessageBundle& bundle)
{
    std::ostringstream os;
    bundle.write(os);
    return os.str();
}

// One bundle with each of the five message types.
MessageBundle everyType(unsigned opacity = 50)
{
    PenAttrs pen;
    pen.set_width(2.5f);
    pen.set_colour(0xff0000, opacity);
    auto path = std::make_shared<Path>(pathId(12), pen, true, 7);
    path->add_command(Command(Command::MOVETO, 1, 2, false));
    path->add_command(Command(Command::LINETO, 3.25f, -4, false));
    path->set_who("Ann \"A\" Åberg");
    MessageBundle bundle;
    bundle.add(Message::ADD_PATH).set_path(path);
    Message& append = bundle.add(Message::APPEND_TO_PATH);
    append.set_id(pathId(12));
    CommandList more;
    more.add_command(Command(Command::LINETO, 5, 6, true));
    append.set_commands(more);
    bundle.add(Message::END_PATH).set_id(pathId(12));
    Message& point = bundle.add(Message::POINT);
    point.set_id(pathId(13));
    point.set_point(Point(12.5f, 40));
    point.set_who("Bo");
    Message& z = bundle.add(Message::CHANGE_Z);
    z.set_id(pathId(12));
    z.set_z(9);
    return bundle;
}

// The members of each element of a JSON array, in order, as "name=value" (objects nested).
std::vector<std::string> members(const std::string& text)
{
    std::vector<std::string> out;
    cJSON* root = cJSON_Parse(text.c_str());
    EXPECT_TRUE(root);
    for (cJSON* element = root ? root->child : nullptr; element; element = element->next) {
        std::string line;
        for (cJSON* m = element->child; m; m = m->next) {
            line += std::string(line.empty() ? "" : " ") + m->string + "=";
            if (cJSON_IsString(m)) {
                line += m->valuestring;
            } else {
                for (cJSON* inner = m->child; inner; inner = inner->next) {
                    line += std::string(inner == m->child ? "{" : ",") + inner->string + "=" +
                            inner->valuestring;
                }
                line += "}";
            }
        }
        out.push_back(line);
    }
    cJSON_Delete(root);
    return out;
}

std::string runPython(const zvtest::TempDir& dir, const std::string& script)
{
    dir.write("script.py", script);
    std::string out;
    FILE* pipe = popen((zvtest::python() + " " + dir.file("script.py")).c_str(), "r");
    if (!pipe) {
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        out.append(buffer, n);
    }
    EXPECT_EQ(pclose(pipe), 0);
    return out;
}

TEST(WhiteboardMessages, EachTypeWritesItsMembersInOrder)
{
    const std::vector<std::string> expected = {
        "type=add-path path={id=" + ID +
            ",commands=M 1.000 2.000 L 3.250 -4.000,attrs=stroke-width:2.50;stroke:#ff0000:49,"
            "z=7,who=Ann \"A\" Åberg}",
        "type=append-to-path id=" + ID + " commands=l 5.000 6.000",
        "type=end-path id=" + ID,
        "type=point id=" + std::string(GUID) + ":13 point=12.500 40.000 who=Bo",
        "type=change_z id=" + ID + " z=9",
    };
    const std::string text = written(everyType());
    EXPECT_EQ(members(text), expected);

    // Read back and written again, the text is the same (with an opacity whose alpha converts
    // back to itself: 50 is stored as alpha 127, which is 49 percent).
    const std::string stable = written(everyType(20));
    MessageBundle back;
    ASSERT_TRUE(back.read(stable.c_str()));
    EXPECT_EQ(written(back), stable);
    auto it = back.begin();
    EXPECT_EQ(it->path()->z(), 7u);
    EXPECT_FALSE(it->path()->local());
    EXPECT_EQ(it->path()->bbox(), BoundingBox(1, -4, 3.25f, 2));
    EXPECT_EQ((it + 3)->point().x(), 12.5f);
    EXPECT_EQ((it + 4)->z(), 9u);

    MessageBundle empty;
    EXPECT_EQ(written(empty), "[]");
    EXPECT_TRUE(empty.read("[]"));
    EXPECT_TRUE(empty.empty());
}

TEST(WhiteboardMessages, NumberTextsIgnoreTheGlobalLocale)
{
    // A locale with a decimal comma and digit grouping, as a desktop application may install.
    struct Comma : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
        char do_thousands_sep() const override { return '.'; }
    };
    const std::string classic = written(everyType());
    std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    const std::string text = written(everyType());
    MessageBundle back;
    const bool ok = back.read(text.c_str());
    std::locale::global(previous);
    EXPECT_EQ(text, classic);
    ASSERT_TRUE(ok);
    EXPECT_EQ((back.begin() + 3)->point().x(), 12.5f);
    EXPECT_EQ(back.begin()->path()->attrs().width(), 2.5f);
}

TEST(WhiteboardMessages, AnAddMessageWritesItsPathAsItIsThen)
{
    auto path = std::make_shared<Path>(pathId(1), PenAttrs(), true, 1);
    MessageBundle bundle;
    bundle.add(Message::ADD_PATH).set_path(path);
    bundle.add(Message::END_PATH).set_id(pathId(1));
    path->set_z(4);
    path->add_command(Command(Command::MOVETO, 0, 0, false));
    EXPECT_EQ(members(written(bundle)),
              (std::vector<std::string>{"type=add-path path={id=" + std::string(GUID) +
                                            ":1,commands=M 0.000 0.000,attrs=stroke-width:1.00;"
                                            "stroke:#000000,z=4}",
                                        "type=end-path id=" + std::string(GUID) + ":1"}));
    bundle.erase(bundle.begin());
    EXPECT_EQ(bundle.size(), 1u);
    EXPECT_EQ(bundle.begin()->type(), Message::END_PATH);
}

TEST(WhiteboardMessages, Reading)
{
    const std::string id = "\"id\": \"" + ID + "\"";
    struct Case
    {
        const char* title;
        std::string text;
        bool ok;
        // Messages appended, and the type of the last one.
        size_t count;
        Message::Type last;
    };
    const Case cases[] = {
        {"point", "[{\"type\":\"point\"," + id + ",\"point\":\"1.5 2\"}]", true, 1, Message::POINT},
        {"bad point numbers", "[{\"type\":\"point\"," + id + ",\"point\":\"x\"}]", true, 1,
         Message::POINT},
        {"bad z", "[{\"type\":\"change_z\"," + id + ",\"z\":\"abc\"}]", true, 1, Message::CHANGE_Z},
        {"hyphenated change-z", "[{\"type\":\"change-z\"," + id + ",\"z\":\"1\"}]", false, 1,
         Message::INVALID},
        {"bad id", "[{\"type\":\"end-path\",\"id\":\"bad\"}]", false, 1, Message::INVALID},
        {"stops at the first invalid",
         "[{\"type\":\"end-path\"," + id + "},{\"type\":\"x\"},{\"type\":\"end-path\"," + id + "}]",
         false, 2, Message::INVALID},
        {"append without commands", "[{\"type\":\"append-to-path\"," + id + "}]", false, 1,
         Message::INVALID},
        {"path without z",
         "[{\"type\":\"add-path\",\"path\":{" + id + ",\"commands\":\"\",\"attrs\":\"\"}}]", false,
         1, Message::INVALID},
        {"path with a bad id",
         "[{\"type\":\"add-path\",\"path\":{\"id\":\"x\",\"commands\":\"\",\"attrs\":\"\",\"z\":"
         "\"1\"}}]",
         false, 1, Message::INVALID},
        {"not JSON", "this is not JSON", false, 0, Message::INVALID},
        {"truncated", "[{\"type\":\"end-path\"," + id, false, 0, Message::INVALID},
        // Members of the wrong kind are refused like missing ones.
        {"root not an array", "{\"type\":\"end-path\"," + id + "}", false, 0, Message::INVALID},
        {"element not an object", "[\"end-path\"]", false, 1, Message::INVALID},
        {"number for a string", "[{\"type\":\"end-path\",\"id\":12}]", false, 1, Message::INVALID},
        {"string for the path", "[{\"type\":\"add-path\",\"path\":\"p\"}]", false, 1,
         Message::INVALID},
        {"number for who", "[{\"type\":\"point\"," + id + ",\"point\":\"1 1\",\"who\":5}]", false,
         1, Message::INVALID},
        {"type is case-sensitive", "[{\"Type\":\"end-path\"," + id + "}]", false, 1,
         Message::INVALID},
    };
    for (const Case& c : cases) {
        MessageBundle bundle;
        bundle.add(Message::END_PATH).set_id(pathId(1));
        EXPECT_EQ(bundle.read(c.text.c_str()), c.ok) << c.title;
        ASSERT_EQ(bundle.size(), 1 + c.count) << c.title;
        // What the bundle held before is kept.
        EXPECT_EQ(bundle.begin()->id(), pathId(1)) << c.title;
        if (c.count) {
            EXPECT_EQ((bundle.end() - 1)->type(), c.last) << c.title;
        }
    }

    MessageBundle points;
    ASSERT_TRUE(points.read(cases[0].text.c_str()));
    EXPECT_EQ(points.begin()->point().x(), 1.5f);
    EXPECT_EQ(points.begin()->point().y(), 2.0f);
    EXPECT_FALSE(points.begin()->has_who());
    MessageBundle zero;
    ASSERT_TRUE(zero.read(cases[1].text.c_str()));
    EXPECT_EQ(zero.begin()->point().x(), 0.0f);
    EXPECT_EQ(zero.begin()->point().y(), 0.0f);

    std::istringstream stream("[{\"type\":\"end-path\"," + id + "}]");
    MessageBundle fromStream;
    EXPECT_TRUE(fromStream.read(stream));
    EXPECT_EQ(fromStream.size(), 1u);
    EXPECT_FALSE(fromStream.read(static_cast<const char*>(nullptr)));
}

TEST(WhiteboardMessages, PathObjectsKeepWhatTheyUnderstand)
{
    const std::string text = "[{\"type\":\"add-path\",\"path\":{\"id\":\"" + ID +
                             "\",\"commands\":\"M 1 1 L 2 2 X 3 3\",\"attrs\":\"stroke:#00ff00;"
                             "bogus\",\"z\":\"oops\"}}]";
    MessageBundle bundle;
    ASSERT_TRUE(bundle.read(text.c_str()));
    std::shared_ptr<Path> path = bundle.begin()->path();
    EXPECT_EQ(path->size(), 2u);
    EXPECT_EQ(path->attrs().colour(), 0xFF00FF00u);
    EXPECT_EQ(path->z(), 0u);
    EXPECT_FALSE(path->who());
    EXPECT_EQ(path->bbox(), BoundingBox(1, 1, 2, 2));
}

TEST(WhiteboardMessages, PythonReadsOursAndWritesOurs)
{
    if (!zvtest::haveProgram(zvtest::python())) {
        GTEST_SKIP() << "python3 not installed";
    }
    zvtest::TempDir dir;
    dir.write("ours.json", written(everyType()));
    // Ours parses, with the members in the order the format gives.
    const std::string order = runPython(dir, R"(import json, sys
doc = json.load(open(sys.argv[0].replace('script.py', 'ours.json'), encoding='utf-8'),
                object_pairs_hook=lambda pairs: pairs)
for element in doc:
    print(' '.join(k for k, v in element), end=' | ')
    for k, v in element:
        if k == 'path':
            print(' '.join(pk for pk, pv in v), end=' | ')
        if k == 'who':
            print(v.encode('unicode_escape').decode(), end=' | ')
)");
    EXPECT_EQ(order, "type path | id commands attrs z who | "
                     "type id commands | type id | type id point who | Bo | type id z | ");

    // Written by python: non-ASCII and quoted names, unknown members, numbers as strings,
    // escaped characters, no white space.
    const std::string theirs = runPython(dir, R"(import json
doc = [
  {"extra": [1, 2, {"deep": None}], "type": "add-path",
   "path": {"z": "3", "who": "Zoë \"the\" \\ artist \u2713", "attrs": "stroke-width:4;stroke:#0a0b0c:80",
            "commands": "M 1 2 L 3 4 C 5 6 7 8 9 10", "id": "0f8fad5b-d9cb-469f-a165-70867728950e:5",
            "unknown": True}},
  {"type": "point", "id": "0F8FAD5B-D9CB-469F-A165-70867728950E:6", "point": "-1.25 1e1", "who": "\u00e9\u00e8"},
  {"type": "change_z", "z": "42", "id": "0f8fad5b-d9cb-469f-a165-70867728950e:5", "n": 5},
]
print(json.dumps(doc, separators=(',', ':'), ensure_ascii=True))
)");
    MessageBundle bundle;
    ASSERT_TRUE(bundle.read(theirs.c_str())) << theirs;
    ASSERT_EQ(bundle.size(), 3u);
    auto it = bundle.begin();
    std::shared_ptr<Path> path = it->path();
    EXPECT_EQ(*path->who(), "Zoë \"the\" \\ artist \u2713");
    EXPECT_EQ(path->z(), 3u);
    EXPECT_EQ(path->id(), pathId(5));
    EXPECT_EQ(path->attrs().width(), 4.0f);
    EXPECT_EQ(path->attrs().colour(), 0xCC0A0B0Cu);
    std::ostringstream commands;
    path->commands_to_svg(commands);
    EXPECT_EQ(commands.str(), "M 1.000 2.000 L 3.000 4.000 C 5.000 6.000 7.000 8.000 9.000 10.000");
    EXPECT_EQ((it + 1)->id(), pathId(6));
    EXPECT_EQ((it + 1)->point().x(), -1.25f);
    EXPECT_EQ((it + 1)->point().y(), 10.0f);
    EXPECT_EQ((it + 1)->who(), "\u00e9\u00e8");
    EXPECT_EQ((it + 2)->z(), 42u);
}

TEST(WhiteboardMessages, HostileInputIsRefusedWithoutLoss)
{
    std::vector<std::string> texts;
    texts.push_back(std::string(100000, '[') + std::string(100000, ']'));
    texts.push_back("[" + std::string(5000, '{'));
    std::string nested = "{\"a\":";
    std::string deep;
    for (int i = 0; i < 2000; ++i) {
        deep += nested;
    }
    texts.push_back("[{\"type\":\"end-path\",\"id\":\"" + ID + "\",\"x\":" + deep + "1" +
                    std::string(2000, '}') + "}]");
    std::string huge(1 << 20, 'a');
    texts.push_back("[{\"type\":\"" + huge + "\"}]");
    texts.push_back("[{\"type\":\"add-path\",\"path\":{\"id\":\"" + ID + "\",\"commands\":\"M " +
                    huge + "\",\"attrs\":\"" + huge + "\",\"z\":\"" + huge + "\",\"who\":7}}]");
    texts.push_back("[{\"type\":\"point\",\"id\":\"" + huge + ":1\",\"point\":\"1 1\"}]");
    texts.push_back(std::string("[\"\\u0000\", \xff\xfe]"));
    texts.push_back("[null, true, 1.5, []]");
    for (const std::string& text : texts) {
        MessageBundle bundle;
        bundle.add(Message::END_PATH).set_id(pathId(3));
        EXPECT_FALSE(bundle.read(text.c_str())) << text.substr(0, 40);
        ASSERT_GE(bundle.size(), 1u);
        EXPECT_EQ(bundle.begin()->type(), Message::END_PATH);
        EXPECT_EQ(bundle.begin()->id(), pathId(3));
        for (auto it = bundle.begin() + 1; it != bundle.end(); ++it) {
            EXPECT_EQ(it->type(), Message::INVALID);
        }
    }

    // A long but valid stroke reads whole.
    std::string commands = "M 0 0";
    for (int i = 0; i < 20000; ++i) {
        commands += " L " + std::to_string(i) + " 1";
    }
    MessageBundle bundle;
    ASSERT_TRUE(bundle.read(
        ("[{\"type\":\"append-to-path\",\"id\":\"" + ID + "\",\"commands\":\"" + commands + "\"}]")
            .c_str()));
    EXPECT_EQ(bundle.begin()->commands().size(), 20001u);
}

TEST(WhiteboardMessages, CopyCommandsReplacesTheList)
{
    Message m(Message::APPEND_TO_PATH);
    CommandList a;
    a.add_command(Command(Command::MOVETO, 1, 1, false));
    m.set_commands(a);
    CommandList b;
    b.add_command(Command(Command::LINETO, 2, 2, false));
    m.copy_commands(b);
    EXPECT_EQ(svg(m.commands()), "L 2.000 2.000");
    EXPECT_FALSE(m.has_id());
    EXPECT_FALSE(m.has_z());
    m.set_type(Message::END_PATH);
    EXPECT_EQ(m.type(), Message::END_PATH);
}

TEST(CjsonppAccess, ErrorsCarryTheirTexts)
{
    cjsonpp::JSONObject root = cjsonpp::JSONObject::parse("{\"a\":[1,2,3],\"s\":\"t\"}");
    try {
        root.get("id");
        FAIL();
    } catch (const cjsonpp::JSONChildElementDoesNotExistError& e) {
        EXPECT_STREQ(e.what(), "Child element 'id' does not exist");
    }
    try {
        root.get("a").get(5);
        FAIL();
    } catch (const cjsonpp::JSONChildElementDoesNotExistError& e) {
        EXPECT_STREQ(e.what(), "No child element at index 5");
    }
    try {
        root.get("s").get(0);
        FAIL();
    } catch (const cjsonpp::JSONTypeMismatchError& e) {
        EXPECT_STREQ(e.what(), "Not a array type");
    }
    try {
        root.get("a").get("x");
        FAIL();
    } catch (const cjsonpp::JSONTypeMismatchError& e) {
        EXPECT_STREQ(e.what(), "Not a object type");
    }
    try {
        cjsonpp::JSONObject::parse("{");
        FAIL();
    } catch (const cjsonpp::JSONParseError& e) {
        EXPECT_STREQ(e.what(), "Parse error");
    }
    EXPECT_EQ(root.get("a").arraySize(), 3);
    EXPECT_EQ(root.get("a").getType(), cjsonpp::JSON_TYPE_ARRAY);
    EXPECT_EQ(root.get("a").get(0).getType(), cjsonpp::JSON_TYPE_NUMBER);

    // A handle to a member keeps the tree alive; set replaces a member and copies objects.
    cjsonpp::JSONObject member = cjsonpp::JSONObject::parse("{\"k\":\"v\"}").get("k");
    EXPECT_EQ(member.asString(), "v");
    cjsonpp::JSONObject object;
    object.set("x", "1");
    object.set("x", "2");
    cjsonpp::JSONObject inner;
    inner.set("y", "3");
    object.set("o", inner);
    inner.set("y", "4");
    EXPECT_EQ(object.print(false), "{\"x\":\"2\",\"o\":{\"y\":\"3\"}}");
    EXPECT_EQ(object.copy().print(false), object.print(false));
}

} // namespace
