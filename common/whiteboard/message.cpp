#include "common/whiteboard/message.h"

#include <cassert>
#include <iterator>
#include <sstream>

namespace whiteboard {

namespace {

const char* const TYPE_ADD_PATH = "add-path";
const char* const TYPE_END_PATH = "end-path";
const char* const TYPE_APPEND_TO_PATH = "append-to-path";
const char* const TYPE_POINT = "point";
const char* const TYPE_CHANGE_Z = "change_z";

// Number texts are a wire format: always the classic locale, whatever the application sets.
std::ostringstream numberWriter()
{
    std::ostringstream os;
    os.imbue(std::locale::classic());
    return os;
}

std::istringstream numberReader(const std::string& text)
{
    std::istringstream is(text);
    is.imbue(std::locale::classic());
    return is;
}

std::string idText(const PathID& id)
{
    std::ostringstream os = numberWriter();
    os << id;
    return os.str();
}

unsigned readUnsignedOrZero(const std::string& text)
{
    std::istringstream is = numberReader(text);
    unsigned value = 0;
    if (!(is >> value)) {
        return 0;
    }
    return value;
}

} // namespace

void Message::set_path(std::shared_ptr<Path> path)
{
    assert(type_ == ADD_PATH);
    path_ = std::move(path);
}

std::shared_ptr<Path> Message::path() const
{
    assert(path_);
    return *path_;
}

void Message::set_id(const PathID& id)
{
    assert(type_ == APPEND_TO_PATH || type_ == END_PATH || type_ == CHANGE_Z || type_ == POINT);
    id_ = id;
}

const PathID& Message::id() const
{
    assert(id_);
    return *id_;
}

void Message::set_z(unsigned z)
{
    assert(type_ == CHANGE_Z);
    z_ = z;
}

unsigned Message::z() const
{
    assert(z_);
    return *z_;
}

void Message::set_point(Point point)
{
    assert(type_ == POINT);
    point_ = point;
}

Point Message::point() const
{
    assert(point_);
    return *point_;
}

void Message::set_who(std::string who)
{
    assert(type_ == POINT);
    who_ = std::move(who);
}

const std::string& Message::who() const
{
    assert(who_);
    return *who_;
}

void Message::set_commands(const CommandList& commands)
{
    assert(type_ == APPEND_TO_PATH);
    commands_ = commands;
}

void Message::copy_commands(const CommandList& commands)
{
    assert(type_ == APPEND_TO_PATH);
    commands_ = CommandList();
    std::copy(commands.begin(), commands.end(), std::back_inserter(commands_->back_inserter()));
}

const CommandList& Message::commands() const
{
    assert(commands_);
    return *commands_;
}

cjsonpp::JSONObject Message::path_to_json() const
{
    assert(path_);
    const Path& path = **path_;
    cjsonpp::JSONObject object;
    object.set("id", idText(path.id()));
    std::ostringstream commands = numberWriter();
    path.commands_to_svg(commands);
    object.set("commands", commands.str());
    std::ostringstream attrs = numberWriter();
    path.attrs().to_svg(attrs);
    object.set("attrs", attrs.str());
    std::ostringstream z = numberWriter();
    z << path.z();
    object.set("z", z.str());
    if (path.who()) {
        object.set("who", *path.who());
    }
    return object;
}

cjsonpp::JSONObject Message::to_json() const
{
    cjsonpp::JSONObject object;
    switch (type_) {
    case ADD_PATH:
        object.set("type", TYPE_ADD_PATH);
        object.set("path", path_to_json());
        break;
    case END_PATH:
        assert(id_);
        object.set("type", TYPE_END_PATH);
        object.set("id", idText(*id_));
        break;
    case APPEND_TO_PATH: {
        assert(id_);
        assert(commands_);
        object.set("type", TYPE_APPEND_TO_PATH);
        object.set("id", idText(*id_));
        std::ostringstream commands = numberWriter();
        commands_->to_svg(commands);
        object.set("commands", commands.str());
        break;
    }
    case POINT: {
        assert(point_);
        assert(id_);
        object.set("type", TYPE_POINT);
        object.set("id", idText(*id_));
        std::ostringstream point = numberWriter();
        point.setf(std::ios::fixed, std::ios::floatfield);
        point.precision(3);
        point << point_->x() << ' ' << point_->y();
        object.set("point", point.str());
        if (who_) {
            object.set("who", *who_);
        }
        break;
    }
    case CHANGE_Z: {
        assert(id_);
        assert(z_);
        object.set("type", TYPE_CHANGE_Z);
        object.set("id", idText(*id_));
        std::ostringstream z = numberWriter();
        z << *z_;
        object.set("z", z.str());
        break;
    }
    default:
        assert(false);
    }
    return object;
}

void Message::path_from_json(const cjsonpp::JSONObject& object)
{
    const std::string id = object.get("id").asString();
    const std::string commands = object.get("commands").asString();
    const std::string attrsText = object.get("attrs").asString();
    const std::string zText = object.get("z").asString();
    PathID pathId;
    if (!PathID::from_string(id, pathId)) {
        *this = Message(INVALID);
        return;
    }
    // Whatever parts of the style were understood apply.
    PenAttrs attrs;
    attrs.from_svg(attrsText);
    auto path = std::make_shared<Path>(pathId, attrs, false, readUnsignedOrZero(zText));
    std::istringstream is = numberReader(commands);
    while (is.good()) {
        Command c;
        c.from_svg(is);
        if (is.fail()) {
            break;
        }
        path->add_command(c);
    }
    if (object.has("who")) {
        path->set_who(object.get("who").asString());
    }
    path_ = path;
}

void Message::from_json(const cjsonpp::JSONObject& object)
{
    *this = Message(INVALID);
    try {
        const std::string type = object.get("type").asString();
        if (type == TYPE_ADD_PATH) {
            type_ = ADD_PATH;
            path_from_json(object.get("path"));
            return;
        }
        Type parsed;
        if (type == TYPE_END_PATH) {
            parsed = END_PATH;
        } else if (type == TYPE_APPEND_TO_PATH) {
            parsed = APPEND_TO_PATH;
        } else if (type == TYPE_CHANGE_Z) {
            parsed = CHANGE_Z;
        } else if (type == TYPE_POINT) {
            parsed = POINT;
        } else {
            return;
        }
        PathID id;
        if (!PathID::from_string(object.get("id").asString(), id)) {
            return;
        }
        type_ = parsed;
        id_ = id;
        switch (parsed) {
        case APPEND_TO_PATH:
            commands_ = CommandList(object);
            break;
        case CHANGE_Z:
            z_ = readUnsignedOrZero(object.get("z").asString());
            break;
        case POINT: {
            std::istringstream is = numberReader(object.get("point").asString());
            // A failed extraction leaves 0 behind, and the message stays valid.
            float x = 0;
            float y = 0;
            is >> x >> y;
            point_ = Point(x, y);
            if (object.has("who")) {
                who_ = object.get("who").asString();
            }
            break;
        }
        default:
            break;
        }
    } catch (const cjsonpp::JSONChildElementDoesNotExistError&) {
        *this = Message(INVALID);
    } catch (const cjsonpp::JSONTypeMismatchError&) {
        // A member of the wrong kind is refused like a missing one.
        *this = Message(INVALID);
    }
}

Message& MessageBundle::add(Message::Type type)
{
    m_messages.push_back(Message(type));
    return m_messages.back();
}

void MessageBundle::write(std::ostream& os) const
{
    std::vector<cjsonpp::JSONObject> objects;
    objects.reserve(m_messages.size());
    for (const Message& m : m_messages) {
        objects.push_back(m.to_json());
    }
    os << cjsonpp::JSONObject::arrayOf(objects).print();
}

bool MessageBundle::read(const char* text)
{
    if (!text) {
        return false;
    }
    std::istringstream is(text);
    return read(is);
}

bool MessageBundle::read(std::istream& is)
{
    std::string text((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    try {
        return walk_json(cjsonpp::JSONObject::parse(text));
    } catch (const cjsonpp::JSONParseError&) {
        return false;
    } catch (const cjsonpp::JSONTypeMismatchError&) {
        // A root that is not an array.
        return false;
    }
}

bool MessageBundle::walk_json(const cjsonpp::JSONObject& root)
{
    for (const cjsonpp::JSONObject& element : root.elements()) {
        m_messages.push_back(Message());
        Message& m = m_messages.back();
        m.from_json(element);
        if (m.type() == Message::INVALID) {
            return false;
        }
    }
    return true;
}

} // namespace whiteboard
