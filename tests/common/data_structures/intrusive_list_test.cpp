#include "common/data_structures/intrusive_list.h"

#include "tests/common/zv_environment/runtime_fixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct Item
{
    int value;
    LinkedListLink link;
};

std::vector<int> values(const IntrusiveList& list)
{
    std::vector<int> out;
    for (LinkedListLink* l = list.first(); l; l = l->next())
        out.push_back(ZV_LIST_ENTRY(l, Item, link)->value);
    // The backward walk must agree with the forward one.
    std::vector<int> back;
    for (LinkedListLink* l = list.last(); l; l = l->previous())
        back.insert(back.begin(), ZV_LIST_ENTRY(l, Item, link)->value);
    EXPECT_EQ(out, back);
    EXPECT_EQ(out.size(), list.count());
    return out;
}

TEST(IntrusiveList, AppendInsertAndUnlinkKeepOrderAndCount)
{
    Item items[4] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}};
    IntrusiveList list;
    list.append(&items[1].link);
    list.append(&items[3].link);
    EXPECT_TRUE(items[0].link.addBefore(&items[1].link)); // at the head
    EXPECT_TRUE(items[2].link.addBefore(&items[3].link)); // in the middle
    EXPECT_EQ(values(list), (std::vector<int>{0, 1, 2, 3}));

    items[0].link.unlink();
    items[3].link.unlink();
    items[3].link.unlink(); // twice changes nothing
    EXPECT_EQ(values(list), (std::vector<int>{1, 2}));
    EXPECT_FALSE(items[3].link.isLinked());

    // Appending a linked item moves it, also to another list.
    list.append(&items[1].link);
    EXPECT_EQ(values(list), (std::vector<int>{2, 1}));
    IntrusiveList other;
    other.append(&items[2].link);
    EXPECT_EQ(values(list), (std::vector<int>{1}));
    EXPECT_EQ(values(other), (std::vector<int>{2}));
    EXPECT_EQ(items[2].link.list(), &other);
    items[1].link.unlink();
    items[2].link.unlink();
    EXPECT_TRUE(list.empty());
}

TEST(IntrusiveList, AddBeforeMisuseIsRefusedWithItsMessage)
{
    Item a{0, {}};
    Item b{1, {}};
    IntrusiveList list;
    list.append(&a.link);
    struct Case
    {
        const char* title;
        LinkedListLink* self;
        LinkedListLink* other;
        const char* expected;
    } cases[] = {
        {"self", &a.link, &a.link, "LinkedListLink::addBefore() failed - self supplied\n"},
        {"not on list", &a.link, &b.link,
         "LinkedListLink::addBefore() failed - link not on list\n"},
    };
    for (const Case& c : cases) {
        bool result = true;
        auto output = zvtest::capture([&] { result = c.self->addBefore(c.other); });
        EXPECT_FALSE(result) << c.title;
        EXPECT_EQ(output.out, c.expected) << c.title;
        EXPECT_EQ(values(list), (std::vector<int>{0})) << c.title;
    }
    a.link.unlink();
}

} // namespace
