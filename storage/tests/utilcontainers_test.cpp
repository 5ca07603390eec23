#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "storage/win32/utilcontainers.h"

namespace {

TEST(UtilString, AssignAppendAndTake) {
  UtilString s;
  EXPECT_EQ(s.Assign(nullptr), 0);
  EXPECT_EQ(s.Get(), nullptr);
  ASSERT_EQ(s.AssignN("abcdef", 3), 1);
  EXPECT_STREQ(s.Get(), "abc");
  ASSERT_EQ(s.Append(nullptr), 1);
  ASSERT_EQ(s.AppendN("xyz", 2), 1);
  EXPECT_STREQ(s.Get(), "abcxy");
  UtilString other;
  other.Take(s);
  EXPECT_EQ(s.Get(), nullptr);
  EXPECT_STREQ(other.Get(), "abcxy");
  ASSERT_EQ(s.Allocate(4), 1);
  EXPECT_STREQ(s.Get(), "");
}

TEST(UtilList, MessagesWrittenAndReadComeBackReversed) {
  UtilListNode* list = nullptr;
  UtilListAppend(&list, UtilListNewMessage(1, 10, "first"));
  UtilListAppend(&list, UtilListNewMessage(2, 20, "second"));
  UtilListAppend(&list, UtilListNewMessage(3, 30, ""));
  EXPECT_EQ(list->size, 5u + 17);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(UtilListWrite(list, file), 1);
  std::rewind(file);
  UtilListNode* read = nullptr;
  ASSERT_EQ(UtilListRead(&read, file), 1);
  std::fclose(file);
  ASSERT_EQ(UtilListCount(read), 3u);
  const char* expected[] = {"", "second", "first"};
  UtilListNode* node = read;
  for (const char* text : expected) {
    EXPECT_STREQ(UtilListMessageText(node), text);
    node = node->next;
  }
  ULONG count = 0;
  const char** texts = UtilListTextArray(read, &count);
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(texts[1], "second");
  EXPECT_EQ(texts[3], nullptr);
  std::free(texts);
  EXPECT_EQ(UtilListFindText(read, 8, "SECOND", FALSE), read->next);
  EXPECT_EQ(UtilListFindText(read, 8, "SECOND", TRUE), nullptr);
  EXPECT_EQ(UtilListFindValue(read, 4, 30), read);
  UtilListFree(&list);
  UtilListFree(&read);
  EXPECT_EQ(read, nullptr);
}

TEST(UtilList, ReadRefusesAPayloadTheFileCannotHold) {
  FILE* file = std::tmpfile();
  const ULONG huge = 0xFFFFFFF8u;  // with the 8 header bytes: a 4 GiB node
  std::fwrite(&huge, 4, 1, file);
  std::fwrite("abcd", 4, 1, file);
  std::rewind(file);
  UtilListNode* read = reinterpret_cast<UtilListNode*>(1);
  EXPECT_EQ(UtilListRead(&read, file), 0);
  EXPECT_EQ(read, nullptr);
  std::fclose(file);

  // A list cut inside a payload frees what it read.
  file = std::tmpfile();
  UtilListNode* list = nullptr;
  UtilListAppend(&list, UtilListNewNode1(7));
  UtilListAppend(&list, UtilListNewNode3(1, 2, 3));
  UtilListWrite(list, file);
  UtilListFree(&list);
  std::fflush(file);
  const long size = std::ftell(file);
  ASSERT_EQ(ftruncate(fileno(file), size - 6), 0);
  std::rewind(file);
  EXPECT_EQ(UtilListRead(&read, file), 0);
  EXPECT_EQ(read, nullptr);
  std::fclose(file);
}

TEST(UtilList, Insertions) {
  UtilListNode* list = nullptr;
  UtilListNode* a = UtilListNewNode1(1);
  UtilListNode* b = UtilListNewNode1(2);
  UtilListNode* c = UtilListNewNode1(3);
  UtilListNode* d = UtilListNewNode1(4);
  UtilListAppend(&list, a);
  UtilListInsertAfter(&list, nullptr, b);  // a null position means the head
  EXPECT_EQ(list, b);
  EXPECT_EQ(UtilListInsertBefore(&list, a, c), 1);  // b, c, a
  EXPECT_EQ(UtilListInsertAt(&list, 5, d), 0);
  EXPECT_EQ(UtilListInsertAt(&list, 3, d), 1);  // b, c, a, d
  UtilListNode* at = nullptr;
  ASSERT_EQ(UtilListNodeAt(list, 2, &at), 1);
  EXPECT_EQ(at, a);
  EXPECT_EQ(UtilListRemove(&list, c), 1);
  UtilListNode* copy = nullptr;
  ASSERT_EQ(UtilListCopy(list, &copy), 1);
  EXPECT_EQ(UtilListCount(copy), 3u);
  EXPECT_EQ(UtilListFindValue(copy, 0, 4), copy->next->next);
  const BYTE bytes[3] = {9, 8, 7};
  UtilListNode* data = UtilListNewData(5, bytes, 3);
  EXPECT_EQ(data->size, 19u);
  EXPECT_EQ(UtilListDataBytes(data)[2], 7);
  std::free(data);
  UtilListFree(&list);
  UtilListFree(&copy);
}

TEST(UtilTable, SetFindRemove) {
  UtilTableEntry* table = nullptr;
  char owned[] = "not copied";
  ASSERT_EQ(UtilTableSet(&table, 1, const_cast<char*>("Alpha"), 2, const_cast<char*>("one"), 2), 1);
  ASSERT_EQ(UtilTableSet(&table, 2, const_cast<char*>("Beta"), 2, owned, 0), 1);
  ASSERT_EQ(UtilTableSet(&table, 9, const_cast<char*>("ALPHA"), 2, const_cast<char*>("uno"), 2), 1);
  EXPECT_EQ(UtilTableCount(table), 2u);  // an existing key gets the new value
  EXPECT_STREQ(UtilTableFindValue(table, kUtilNoId, "alpha"), "uno");
  EXPECT_EQ(UtilTableFindValue(table, 2, nullptr), owned);
  EXPECT_EQ(UtilTableFindValue(table, kUtilNoId, "gamma"), nullptr);
  EXPECT_EQ(UtilTableSwap(table, 0, 2), 0);
  EXPECT_EQ(UtilTableSwap(table, 0, 1), 1);
  EXPECT_STREQ(UtilTableKeyAt(table, 0), "Beta");
  EXPECT_EQ(UtilTableRemove(&table, kUtilNoId, "beta"), 1);
  EXPECT_EQ(UtilTableCount(table), 1u);
  EXPECT_EQ(UtilTableRemove(&table, kUtilNoId, "beta"), 0);
  UtilTableFree(&table);
  EXPECT_EQ(table, nullptr);
}

TEST(UtilTable, Substitution) {
  UtilTableEntry* table = nullptr;
  UtilTableSet(&table, 1, const_cast<char*>("A"), 2, const_cast<char*>("[a]"), 2);
  UtilTableSet(&table, 2, const_cast<char*>("AB"), 2, const_cast<char*>("[ab]"), 2);
  UtilTableSet(&table, 3, const_cast<char*>("LOOP"), 2, const_cast<char*>("x$LOOP"), 2);
  UtilTableSet(&table, 4, const_cast<char*>("NEST"), 2, const_cast<char*>("<$A>"), 2);
  struct Case {
    const char* text;
    char marker;
    int ok;
    const char* result;
  } cases[] = {
      {"$AB", 0, 1, "[a]B"},  // the first matching key wins
      {"x%A y", '%', 1, "x[a] y"},
      {"$NEST", 0, 1, "<[a]>"},  // a value is scanned again from its second character
      {"no markers", 0, 1, "no markers"},
      {"$", 0, 1, "$"},
      {"$LOOP", 0, 0, nullptr},  // names itself: bounded, empty result
  };
  for (const auto& c : cases) {
    UtilString result;
    EXPECT_EQ(UtilTableSubstitute(table, c.marker, c.text, &result), c.ok) << c.text;
    if (c.result) {
      EXPECT_STREQ(result.Get(), c.result) << c.text;
    } else {
      EXPECT_EQ(result.Get(), nullptr) << c.text;
    }
  }
  UtilTableFree(&table);
}

}  // namespace
