// Whiteboard messages and bundles: add a path, append commands to it, end it, change its z, or
// flash a highlight point. A bundle is the unit that transports carry and models process; its
// JSON text (an array of message objects whose values are strings, and a "path" object) is the
// whiteboard document format.
//
// How to use:
// 1. Writing: MessageBundle b; b.add(Message::ADD_PATH).set_path(path); ...; b.write(stream).
// 2. Reading: MessageBundle b; if (!b.read(text)) discard b. A bundle that reads holds only
//    valid messages; a failed read may leave the messages read so far and one INVALID message.
#pragma once

#include "common/include/cjsonpp/cjsonpp.h"
#include "common/whiteboard/command.h"
#include "common/whiteboard/geometry.h"
#include "common/whiteboard/path.h"
#include "common/whiteboard/path_id.h"

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace whiteboard {

class Message
{
public:
    enum Type {
        INVALID = 0,
        ADD_PATH = 1,
        END_PATH = 2,
        APPEND_TO_PATH = 3,
        POINT = 4,
        CHANGE_Z = 5,
    };

    explicit Message(Type type = INVALID) : type_(type) {}

    Type type() const { return type_; }
    void set_type(Type type) { type_ = type; }

    // An ADD_PATH message shares its path with the model: changes to the path before the message
    // is written are written too.
    void set_path(std::shared_ptr<Path> path);
    bool has_path() const { return path_.has_value(); }
    std::shared_ptr<Path> path() const;

    void set_id(const PathID& id);
    bool has_id() const { return id_.has_value(); }
    const PathID& id() const;

    void set_z(unsigned z);
    bool has_z() const { return z_.has_value(); }
    unsigned z() const;

    void set_point(Point point);
    bool has_point() const { return point_.has_value(); }
    Point point() const;

    void set_who(std::string who);
    bool has_who() const { return who_.has_value(); }
    const std::string& who() const;

    void set_commands(const CommandList& commands);
    void copy_commands(const CommandList& commands);
    bool has_commands() const { return commands_.has_value(); }
    const CommandList& commands() const;

    cjsonpp::JSONObject to_json() const;
    // Leaves the message INVALID when the object cannot be read.
    void from_json(const cjsonpp::JSONObject& object);
    cjsonpp::JSONObject path_to_json() const;
    void path_from_json(const cjsonpp::JSONObject& object);

private:
    Type type_;
    std::optional<std::shared_ptr<Path>> path_;
    std::optional<PathID> id_;
    std::optional<unsigned> z_;
    std::optional<CommandList> commands_;
    std::optional<Point> point_;
    std::optional<std::string> who_;
};

class MessageBundle
{
public:
    typedef std::vector<Message>::iterator iterator;
    typedef std::vector<Message>::const_iterator const_iterator;

    // The reference stays valid until the bundle next grows.
    Message& add(Message::Type type);

    iterator begin() { return m_messages.begin(); }
    iterator end() { return m_messages.end(); }
    const_iterator begin() const { return m_messages.begin(); }
    const_iterator end() const { return m_messages.end(); }
    bool empty() const { return m_messages.empty(); }
    size_t size() const { return m_messages.size(); }
    iterator erase(iterator pos) { return m_messages.erase(pos); }

    void write(std::ostream& os) const;
    // Appends the messages of a JSON text; true when all were read. Text that does not parse
    // leaves the bundle unchanged.
    bool read(const char* text);
    bool read(std::istream& is);
    // Appends the messages of a parsed array; stops at (and keeps) the first INVALID one.
    bool walk_json(const cjsonpp::JSONObject& root);

private:
    std::vector<Message> m_messages;
};

} // namespace whiteboard
