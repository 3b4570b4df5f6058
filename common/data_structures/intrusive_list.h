// The runtime's doubly linked list, kept inline in the structures that use it: the element
// embeds a LinkedListLink and the list never allocates. Append at the tail, unlink in constant
// time, count kept.
//
// 1. Put a LinkedListLink member in the element type and an IntrusiveList where the list lives.
// 2. list.append(&element->m_link) / link->addBefore(other) / link->unlink().
// 3. Walk with first()/next() and get the element back with ZV_LIST_ENTRY(link, Type, m_link).
// The list does no locking: its owner guards it.
#pragma once

#include <stddef.h>
#include <stdint.h>

class IntrusiveList;

class LinkedListLink
{
public:
    LinkedListLink() = default;
    LinkedListLink(const LinkedListLink&) = delete;
    LinkedListLink& operator=(const LinkedListLink&) = delete;

    bool isLinked() const { return m_list != nullptr; }
    IntrusiveList* list() const { return m_list; }
    LinkedListLink* next() const { return m_next; }
    LinkedListLink* previous() const { return m_previous; }

    // Inserts this link, which must not be on a list, in front of `other` on other's list.
    // Misuse (self, or `other` not on a list) is reported on standard output and refused.
    bool addBefore(LinkedListLink* other);

    // Takes the link off its list; nothing happens when it is on none.
    void unlink();

private:
    friend class IntrusiveList;
    IntrusiveList* m_list = nullptr;
    LinkedListLink* m_next = nullptr;
    LinkedListLink* m_previous = nullptr;
};

class IntrusiveList
{
public:
    IntrusiveList();
    ~IntrusiveList();
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    LinkedListLink* first() const { return m_first; }
    LinkedListLink* last() const { return m_last; }
    unsigned count() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // Appends the link at the tail; a link still on some list is taken off it first.
    void append(LinkedListLink* link);

private:
    friend class LinkedListLink;
    LinkedListLink* m_first = nullptr;
    LinkedListLink* m_last = nullptr;
    unsigned m_count = 0;
};

// The element that holds `link` as its member `member`; Type must be standard-layout (offsetof).
#define ZV_LIST_ENTRY(link, Type, member)                                                          \
    reinterpret_cast<Type*>(reinterpret_cast<char*>(link) - offsetof(Type, member))

// A link that knows its element, for element types that are not standard-layout (virtual
// functions, members that are not standard-layout themselves), which offsetof does not serve.
// The element gets it back with zv_list_owner<Type>(link).
template <typename Type> class OwnedListLink : public LinkedListLink
{
public:
    explicit OwnedListLink(Type* owner) : m_owner(owner) {}
    Type* owner() const { return m_owner; }

private:
    Type* const m_owner;
};

// The element of a link that is an OwnedListLink<Type>.
template <typename Type> Type* zv_list_owner(LinkedListLink* link)
{
    return static_cast<OwnedListLink<Type>*>(link)->owner();
}

// The first element of `list` (elements of type Type linked through their member `member`) for
// which `matches(element)` holds, or null.
#define ZV_LIST_FIND(list, Type, member, matches)                                                  \
    zv_list_find<Type>((list), offsetof(Type, member), (matches))

template <typename Type, typename Predicate>
Type* zv_list_find(const IntrusiveList& list, size_t linkOffset, Predicate matches)
{
    for (LinkedListLink* link = list.first(); link != nullptr; link = link->next()) {
        Type* element = reinterpret_cast<Type*>(reinterpret_cast<char*>(link) - linkOffset);
        if (matches(static_cast<const Type*>(element)))
            return element;
    }
    return nullptr;
}

// List heads made and destroyed, counted atomically; read by nobody in the program.
extern uint32_t linked_list_num_constructed;
extern uint32_t linked_list_num_destructed;
