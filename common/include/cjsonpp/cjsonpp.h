// cjsonpp: a small C++ access layer over cJSON for the whiteboard document format.
//
// How to use:
// 1. JSONObject::parse(text) gives a handle to the parsed tree (JSONParseError when the text does
//    not parse); a default-constructed JSONObject is a new empty object.
// 2. get(name), get(index), has(name), elements(), arraySize() and asString() walk and read the
// tree; each
//    checks the node's kind first and throws JSONTypeMismatchError when it differs, and a missing
//    member or element throws JSONChildElementDoesNotExistError.
// 3. set(name, text) and set(name, object) build objects; arrayOf(objects) builds an array;
//    print() gives the text.
// Handles are reference counted: copies, and handles to members and elements, share the tree,
// and the last handle deletes it. A tree belongs to one thread at a time.
#pragma once

#include <cjson/cJSON.h>

#include <cassert>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Releases a buffer that cJSON allocated (a printed text) through cJSON's deallocation hook.
inline void cJSON_free_external(void* buffer)
{
    cJSON_free(buffer);
}

namespace cjsonpp {

class JSONError : public std::runtime_error
{
public:
    explicit JSONError(const std::string& what) : std::runtime_error(what) {}
};

class JSONParseError : public JSONError
{
public:
    JSONParseError() : JSONError("Parse error") {}
};

class JSONTypeMismatchError : public JSONError
{
public:
    explicit JSONTypeMismatchError(const std::string& what) : JSONError(what) {}
};

class JSONChildElementDoesNotExistError : public JSONError
{
public:
    explicit JSONChildElementDoesNotExistError(const std::string& what) : JSONError(what) {}
};

// The six kinds of node, in cJSON's order (false and true are both bool).
enum JSONType {
    JSON_TYPE_BOOL = 0,
    JSON_TYPE_NULL = 1,
    JSON_TYPE_STRING = 2,
    JSON_TYPE_NUMBER = 3,
    JSON_TYPE_ARRAY = 4,
    JSON_TYPE_OBJECT = 5,
};

inline const char* typeName(JSONType type)
{
    static const char* const names[] = {"bool", "null", "string", "number", "array", "object"};
    return names[type];
}

class JSONObject
{
public:
    // A new empty JSON object.
    JSONObject() { init(cJSON_CreateObject()); }
    // Takes ownership of a whole tree; the node must not be null.
    explicit JSONObject(cJSON* cJson) { init(cJson); }

    static JSONObject parse(const std::string& text)
    {
        cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
        if (!root) {
            throw JSONParseError();
        }
        return JSONObject(root);
    }

    // A new array holding a deep copy of each object, in order.
    static JSONObject arrayOf(const std::vector<JSONObject>& objects)
    {
        JSONObject array(cJSON_CreateArray());
        for (const JSONObject& o : objects) {
            cJSON_AddItemToArray(array.m_node, duplicate(o.m_node));
        }
        return array;
    }

    JSONType getType() const
    {
        switch (m_node->type & 0xFF) {
        case cJSON_False:
        case cJSON_True:
            return JSON_TYPE_BOOL;
        case cJSON_NULL:
            return JSON_TYPE_NULL;
        case cJSON_String:
            return JSON_TYPE_STRING;
        case cJSON_Number:
            return JSON_TYPE_NUMBER;
        case cJSON_Array:
            return JSON_TYPE_ARRAY;
        case cJSON_Object:
            return JSON_TYPE_OBJECT;
        default:
            assert(false);
            return JSON_TYPE_NULL;
        }
    }

    // Member by name (exact, case-sensitive).
    JSONObject get(const std::string& name) const
    {
        require(JSON_TYPE_OBJECT);
        cJSON* child = cJSON_GetObjectItemCaseSensitive(m_node, name.c_str());
        if (!child) {
            throw JSONChildElementDoesNotExistError("Child element '" + name + "' does not exist");
        }
        return JSONObject(m_root, child);
    }

    bool has(const std::string& name) const
    {
        require(JSON_TYPE_OBJECT);
        return cJSON_GetObjectItemCaseSensitive(m_node, name.c_str()) != nullptr;
    }

    // Element by index.
    JSONObject get(int index) const
    {
        require(JSON_TYPE_ARRAY);
        cJSON* child = index >= 0 ? cJSON_GetArrayItem(m_node, index) : nullptr;
        if (!child) {
            throw JSONChildElementDoesNotExistError("No child element at index " +
                                                    std::to_string(index));
        }
        return JSONObject(m_root, child);
    }

    // Every element of an array, in order (one pass, where indexing walks the list each time).
    std::vector<JSONObject> elements() const
    {
        require(JSON_TYPE_ARRAY);
        std::vector<JSONObject> out;
        for (cJSON* child = m_node->child; child; child = child->next) {
            out.push_back(JSONObject(m_root, child));
        }
        return out;
    }

    int arraySize() const
    {
        require(JSON_TYPE_ARRAY);
        return cJSON_GetArraySize(m_node);
    }

    std::string asString() const
    {
        require(JSON_TYPE_STRING);
        return m_node->valuestring ? std::string(m_node->valuestring) : std::string();
    }

    void set(const std::string& name, const std::string& value)
    {
        require(JSON_TYPE_OBJECT);
        cJSON_DeleteItemFromObjectCaseSensitive(m_node, name.c_str());
        cJSON_AddItemToObject(m_node, name.c_str(), cJSON_CreateString(value.c_str()));
    }

    void set(const std::string& name, const JSONObject& value)
    {
        require(JSON_TYPE_OBJECT);
        cJSON* copy = duplicate(value.m_node);
        cJSON_DeleteItemFromObjectCaseSensitive(m_node, name.c_str());
        cJSON_AddItemToObject(m_node, name.c_str(), copy);
    }

    // A recursive copy in a tree of its own.
    JSONObject copy() const { return JSONObject(duplicate(m_node)); }

    std::string print(bool formatted = true) const
    {
        char* text = formatted ? cJSON_Print(m_node) : cJSON_PrintUnformatted(m_node);
        if (!text) {
            return std::string();
        }
        std::string out(text);
        cJSON_free_external(text);
        return out;
    }

    static void deleter(cJSON* cJson)
    {
        if (cJson) {
            cJSON_Delete(cJson);
        }
    }

private:
    JSONObject(const std::shared_ptr<cJSON>& root, cJSON* node) : m_root(root), m_node(node) {}

    void init(cJSON* cJson)
    {
        assert(cJson != NULL);
        m_root.reset(cJson, &JSONObject::deleter);
        m_node = cJson;
    }

    static cJSON* duplicate(const cJSON* node)
    {
        cJSON* copy = cJSON_Duplicate(node, 1);
        assert(copy != NULL);
        return copy;
    }

    void require(JSONType type) const
    {
        if (getType() != type) {
            throw JSONTypeMismatchError(std::string("Not a ") + typeName(type) + " type");
        }
    }

    // The tree's owner, shared by every handle into it, and the node this handle designates.
    std::shared_ptr<cJSON> m_root;
    cJSON* m_node = nullptr;
};

} // namespace cjsonpp
