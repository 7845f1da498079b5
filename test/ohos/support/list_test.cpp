// The string list: walking, bounds, appending from any node and unlinking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/hashmap/data_struct.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The texts from the head, checked against the back links on the way.
std::vector<std::string> texts(List list) {
  std::vector<std::string> out;
  List prev = nullptr;
  // The comma expression runs left to right, so prev takes the node being left before n moves on.
  // A null list gives an empty vector.
  for (List n = list; n != nullptr; prev = n, n = n->next) {
    // A non-fatal check, since gtest's fatal ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(n->last, prev) << "back link of " << n->value;
    out.push_back(n->value);
  }
  return out;
}

// TearDown deletes whatever list_ points to, so a test that removes the head node must store the
// new head there.
class ListTest : public testing::Test {
 protected:
  void TearDown() override { list_delete(list_); }
  // Needs at least one value, because the first one creates the list. The nodes keep the pointers
  // they are given, so the texts must outlive the list.
  List build(const std::vector<char *> &values) {
    list_ = list_create(values[0]);
    for (size_t i = 1; i < values.size(); i++) list_append(list_, values[i]);
    return list_;
  }
  // a_ and a2_ hold the same text at different addresses, which separates comparing texts from
  // comparing pointers.
  char a_[2] = "a", b_[2] = "b", c_[2] = "c", a2_[2] = "a", x_[2] = "x";
  List list_ = nullptr;
};

TEST_F(ListTest, OneNodeIsItsOwnHeadAndTail) {
  List a = build({a_});
  EXPECT_EQ(a->value, a_);  // the caller's text, not a copy
  EXPECT_EQ(a->last, nullptr);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(list_head(a), a);
  EXPECT_EQ(list_tail(a), a);
  EXPECT_EQ(list_index(a, 0), a);
  // An index below zero gives the node itself, just as 0 does, and prints nothing.
  EXPECT_EQ(list_index(a, -3), a);
  CaptureStdout();
  EXPECT_EQ(list_index(a, 1), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Index Out Of Bounds\n");
}

TEST_F(ListTest, WalksFromAnyNode) {
  List a = build({a_, b_, c_});
  List c = list_index(a, 2);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->value, c_);
  EXPECT_EQ(list_tail(a), c);
  EXPECT_EQ(list_head(c), a);
  EXPECT_EQ(list_index(a->next, 1), c);  // counted from the given node
  EXPECT_EQ(list_index(c, -1), c);
  CaptureStdout();
  EXPECT_EQ(list_index(a, 3), nullptr);
  // Counting starts at "b": one step reaches "c" and two run off the end, although the whole list
  // has a node at index 2.
  EXPECT_EQ(list_index(a->next, 2), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Index Out Of Bounds\nIndex Out Of Bounds\n");
}

TEST_F(ListTest, AppendOnAMiddleNodeGoesToTheEnd) {
  List a = build({a_, b_, c_});
  List b = a->next;
  // Append returns the node it was given, neither the head nor the new node.
  EXPECT_EQ(list_append(b, x_), b);
  EXPECT_EQ(texts(a), (std::vector<std::string>{"a", "b", "c", "x"}));
  EXPECT_EQ(list_tail(b)->value, x_);
}

// The list before and after one removal, with the exact output expected. The name becomes part of
// the test's name, so it must be unique and made of letters, digits or underscores.
struct RemoveCase {
  const char *name;
  std::vector<std::string> before;
  std::string removed;
  std::vector<std::string> after;
  std::string printed;
};

class ListRemoveTest : public testing::TestWithParam<RemoveCase> {};

TEST_P(ListRemoveTest, UnlinksTheFirstMatchAndReturnsTheHead) {
  const RemoveCase &c = GetParam();
  std::vector<std::string> storage = c.before;  // the list holds pointers into it
  // A separate buffer, so its address matches no node and only the text can lead to a match.
  std::string removed = c.removed;
  std::vector<List> nodes = {list_create(&storage[0][0])};
  // Append gives back nodes[0], so the new node has to be fetched through list_tail.
  for (size_t i = 1; i < storage.size(); i++) nodes.push_back(list_tail(list_append(nodes[0], &storage[i][0])));
  // Predicts the survivors by dropping the first node whose text matches; for an absent text the
  // whole list stays.
  std::vector<List> kept = nodes;
  for (size_t i = 0; i < c.before.size(); i++) {
    if (c.before[i] == c.removed) {
      kept.erase(kept.begin() + static_cast<long>(i));
      break;
    }
  }

  // Given the tail, the search still starts at the head.
  CaptureStdout();
  List head = list_remove(nodes.back(), &removed[0]);
  EXPECT_EQ(GetCapturedStdout(), c.printed);
  EXPECT_EQ(texts(head), c.after);
  // Compares node addresses, so a list rebuilt from new nodes with the right texts would still
  // fail.
  std::vector<List> left;
  for (List n = head; n != nullptr; n = n->next) left.push_back(n);
  EXPECT_EQ(left, kept) << "the surviving nodes are the old ones, in order";
  // In the "Only" case the head is null here, which list_delete accepts.
  list_delete(head);
}

// In the case b, a, c, a the first match is the second node, leaving b, c, a. A search starting at
// the given tail would take the last "a" and leave b, a, c.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListRemoveTest,
    testing::Values(RemoveCase{"First", {"a", "b", "c"}, "a", {"b", "c"}, ""},
                    RemoveCase{"Middle", {"a", "b", "c"}, "b", {"a", "c"}, ""},
                    RemoveCase{"Last", {"a", "b", "c"}, "c", {"a", "b"}, ""}, RemoveCase{"Only", {"a"}, "a", {}, ""},
                    RemoveCase{"FirstOfTwoEqualTexts", {"a", "b", "a", "c"}, "a", {"b", "a", "c"}, ""},
                    RemoveCase{"SecondOfTwoEqualTexts", {"b", "a", "c", "a"}, "a", {"b", "c", "a"}, ""},
                    RemoveCase{"Absent", {"a", "b", "c"}, "x", {"a", "b", "c"}, "node x is not exist\n"}),
    [](const testing::TestParamInfo<RemoveCase> &info) { return std::string(info.param.name); });

TEST_F(ListTest, RemovedDuplicateIsTheFirstNode) {
  List a = build({a_, b_, a2_});
  List head = list_remove(a, a2_);  // equal texts, not equal pointers, decide
  // The old head has been removed, so TearDown must start from the new one.
  list_ = head;
  EXPECT_EQ(texts(head), (std::vector<std::string>{"b", "a"}));
  // The node holding a2_ survives although a2_ was the pointer passed in.
  EXPECT_EQ(head->next->value, a2_);
}

// With no list, removal stays silent, unlike the search for an absent text in a real list. Only
// list_index reports, even for index 0, as there is no node to return.
TEST(ListNullTest, NullListIsLeftAlone) {
  char t[] = "t";
  EXPECT_EQ(list_head(nullptr), nullptr);
  EXPECT_EQ(list_tail(nullptr), nullptr);
  EXPECT_EQ(list_append(nullptr, t), nullptr);
  CaptureStdout();
  EXPECT_EQ(list_remove(nullptr, t), nullptr);
  list_delete(nullptr);
  EXPECT_EQ(GetCapturedStdout(), "");
  CaptureStdout();
  EXPECT_EQ(list_index(nullptr, 0), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Index Out Of Bounds\n");
}

}  // namespace
