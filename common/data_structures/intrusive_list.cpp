#include "common/data_structures/intrusive_list.h"

#include <stdio.h>

uint32_t linked_list_num_constructed = 0;
uint32_t linked_list_num_destructed = 0;

IntrusiveList::IntrusiveList()
{
    __atomic_fetch_add(&linked_list_num_constructed, 1, __ATOMIC_RELAXED);
}

IntrusiveList::~IntrusiveList()
{
    __atomic_fetch_add(&linked_list_num_destructed, 1, __ATOMIC_RELAXED);
}

void IntrusiveList::append(LinkedListLink* link)
{
    link->unlink();
    link->m_list = this;
    link->m_previous = m_last;
    link->m_next = nullptr;
    if (m_last)
        m_last->m_next = link;
    else
        m_first = link;
    m_last = link;
    ++m_count;
}

bool LinkedListLink::addBefore(LinkedListLink* other)
{
    if (other == this) {
        printf("LinkedListLink::addBefore() failed - self supplied\n");
        return false;
    }
    if (!other || !other->m_list) {
        printf("LinkedListLink::addBefore() failed - link not on list\n");
        return false;
    }
    unlink();
    IntrusiveList* list = other->m_list;
    m_list = list;
    m_next = other;
    m_previous = other->m_previous;
    if (m_previous)
        m_previous->m_next = this;
    else
        list->m_first = this;
    other->m_previous = this;
    ++list->m_count;
    return true;
}

void LinkedListLink::unlink()
{
    if (!m_list)
        return;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        m_list->m_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    else
        m_list->m_last = m_previous;
    --m_list->m_count;
    m_list = nullptr;
    m_next = nullptr;
    m_previous = nullptr;
}
