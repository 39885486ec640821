/*
 * Checks the key tree in memory: lookup, ordering, deletion, value types and the text form. Keys
 * are addressed either by a backslash-separated path or by a list of components, and the tests use
 * both. Text form tests send a tree through Serialize and Parse and compare the result with the
 * source, so the two functions must change together.
 */
#include "platform/keystore/key_tree.h"

#include <gtest/gtest.h>

using kv::KeyTree;
using kv::KeyValue;

TEST(KeyTree, KeysAreFoundWithoutRegardToCaseAndListedSorted) {
  KeyTree t;
  ASSERT_TRUE(t.CreateKey("CLSID\\{ABC}\\InprocServer32"));
  t.CreateKey("clsid\\Zeta");
  t.CreateKey("CLSID\\alpha");
  EXPECT_TRUE(t.KeyExists("Clsid\\{abc}\\inprocserver32"));
  // Plain byte order would put Zeta before alpha. Ignoring case gives a, z and then the brace,
  // which follows the letters in ASCII. The two spellings of CLSID have led to one key.
  EXPECT_EQ(t.SubKeys("CLSID"), (std::vector<std::string>{"alpha", "Zeta", "{ABC}"}));
}

TEST(KeyTree, EmptyPathComponentsAreRefused) {
  KeyTree t;
  // An empty component in the middle, at the end and at the start.
  for (const char* bad : {"A\\\\B", "A\\", "\\A"}) {
    EXPECT_FALSE(t.CreateKey(bad)) << bad;
    EXPECT_FALSE(t.SetValue(bad, "", KeyValue::Text("x"))) << bad;
  }
  // A refused path must not leave its valid part behind, such as the key A.
  EXPECT_TRUE(t.SubKeys("").empty());
}

TEST(KeyTree, ValuesKeepTheirTypeAndDefaultValueIsTheEmptyName) {
  KeyTree t;
  t.SetValue("K", "", KeyValue::Text("default"));
  t.SetValue("K", "n", KeyValue::Dword(0xFFFFFFFFu));
  t.SetValue("K", "b", KeyValue::Binary({0, 1, 255}));
  EXPECT_EQ(t.GetText("K"), "default");
  EXPECT_EQ(t.GetValue("K", "N")->dword, 0xFFFFFFFFu);
  // Asking for a number as text gives no value rather than a converted one.
  EXPECT_FALSE(t.GetText("K", "n").has_value());  // not a text
  EXPECT_EQ(t.GetValue("K", "b")->binary, (std::vector<uint8_t>{0, 1, 255}));
  EXPECT_TRUE(t.DeleteValue("K", "n"));
  EXPECT_FALSE(t.GetValue("K", "n").has_value());
  EXPECT_EQ(t.ValueNames("K"), (std::vector<std::string>{"", "b"}));
}

TEST(KeyTree, DeleteKeyRemovesTheWholeSubtree) {
  KeyTree t;
  t.SetValue("A\\B\\C", "v", KeyValue::Dword(1));
  t.CreateKey("A\\D");
  EXPECT_TRUE(t.DeleteKey("A\\B"));
  EXPECT_FALSE(t.KeyExists("A\\B\\C"));
  EXPECT_TRUE(t.KeyExists("A\\D"));
  EXPECT_FALSE(t.DeleteKey("A\\B"));
  // The empty path stands for the root, which cannot be deleted.
  EXPECT_FALSE(t.DeleteKey(""));
}

TEST(KeyTree, TextFormRoundTripsAnyBytesInNamesAndValues) {
  KeyTree t;
  const std::string odd("tab\there\nnew\\back\x01\x7f\r \xc3\xa4 'q\"", 24);
  // `odd` holds a backslash, so this path form splits it into two nested keys, while the value
  // name and the text keep it whole.
  t.SetValue("Root\\" + odd, odd, KeyValue::Text(odd));
  t.SetValue("Root", "", KeyValue::Text(""));
  t.SetValue("Root", "zero", KeyValue::Dword(0));
  // An empty binary value is written with an empty data field, which must still count as the
  // fourth field when read.
  t.SetValue("Root", "empty", KeyValue::Binary({}));
  t.CreateKey("Empty\\Key");
  KeyTree back;
  std::string error;
  ASSERT_TRUE(KeyTree::Parse(t.Serialize(), &back, &error)) << error;
  EXPECT_EQ(back, t);
  EXPECT_EQ(back.GetText("Root\\" + odd, odd), odd);
  EXPECT_TRUE(back.KeyExists("Empty\\Key"));
}

TEST(KeyTree, MalformedTextIsAnErrorNamingTheLine) {
  struct Case {
    const char* text;
    const char* line;
  };
  // Each text breaks one rule, and `line` is the place the error must name. For example,
  // 4294967296 is one above the largest 32-bit number and stands on the third line.
  const Case cases[] = {
      {"", "line 1"},
      {"something else\n", "line 1"},
      {"kvkeys 1\nV\tn\tS\tx\n", "line 2"},               // value before a key
      {"kvkeys 1\nK\tA\nV\tn\tS\n", "line 3"},            // missing field
      {"kvkeys 1\nK\tA\nV\tn\tD\t4294967296\n", "line 3"},  // too big
      {"kvkeys 1\nK\tA\nV\tn\tD\t-1\n", "line 3"},
      {"kvkeys 1\nK\tA\nV\tn\tB\tabc\n", "line 3"},       // odd hex
      {"kvkeys 1\nK\tA\nV\tn\tX\t1\n", "line 3"},
      {"kvkeys 1\nK\tA\\q\n", "line 2"},                  // unknown escape
      {"kvkeys 1\nK\tA\\x4\n", "line 2"},                 // cut escape
      {"kvkeys 1\nK\tA\\\n", "line 2"},                   // trailing backslash
      {"kvkeys 1\nK\t\n", "line 2"},                      // empty key name
      {"kvkeys 1\nQ\n", "line 2"},
  };
  for (const auto& c : cases) {
    KeyTree t;
    // This key shows whether Parse touched its target before failing.
    t.CreateKey("Untouched");
    std::string error;
    EXPECT_FALSE(KeyTree::Parse(c.text, &t, &error)) << c.text;
    EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
    EXPECT_TRUE(t.KeyExists("Untouched")) << "a failed parse must leave the target alone";
  }
}

TEST(KeyTree, ChildrenKeepTheOrderTheyWereMadeInWhileSubKeysStaySorted) {
  KeyTree t;
  for (const char* name : {"Zeta", "alpha", "Mid", "beta"}) t.CreateKey(KeyTree::Components{"Root", name});
  t.CreateKey("root\\ALPHA");  // the same key: no second entry
  EXPECT_EQ(t.OrderedSubKeys({"Root"}), (std::vector<std::string>{"Zeta", "alpha", "Mid", "beta"}));
  EXPECT_EQ(t.SubKeys("Root"), (std::vector<std::string>{"alpha", "beta", "Mid", "Zeta"}));
  // Deletion must drop the name from the creation order as well as from the children, since
  // Serialize looks up each ordered name among the children.
  EXPECT_TRUE(t.DeleteKey(KeyTree::Components{"Root", "MID"}));
  EXPECT_EQ(t.OrderedSubKeys({"Root"}), (std::vector<std::string>{"Zeta", "alpha", "beta"}));

  KeyTree back;
  std::string error;
  ASSERT_TRUE(KeyTree::Parse(t.Serialize(), &back, &error)) << error;
  // Creation order has no field of its own in the text; it survives because the K lines are
  // written and read in that order.
  EXPECT_EQ(back.OrderedSubKeys({"Root"}), (std::vector<std::string>{"Zeta", "alpha", "beta"}));
  KeyTree copy = back;
  EXPECT_EQ(copy.OrderedSubKeys({"Root"}), back.OrderedSubKeys({"Root"}));
}

TEST(KeyTree, AComponentMayHoldBackslashesAndStaysOneKey) {
  KeyTree t;
  const KeyTree::Components path{"Reports", "A\\B", "0"};
  ASSERT_TRUE(t.SetValue(path, "CLSID", KeyValue::Text("{x}")));
  EXPECT_EQ(t.OrderedSubKeys({"Reports"}), (std::vector<std::string>{"A\\B"}));
  // As a path this means four nested keys, Reports, A, B and 0, whereas the tree holds three
  // levels with A\B as the middle one.
  EXPECT_FALSE(t.KeyExists("Reports\\A\\B\\0"));  // the path form splits at every backslash
  EXPECT_FALSE(t.KeyExists(KeyTree::Components{"Reports", "A"}));
  EXPECT_FALSE(t.CreateKey(KeyTree::Components{"Reports", ""}));

  KeyTree back;
  std::string error;
  ASSERT_TRUE(KeyTree::Parse(t.Serialize(), &back, &error)) << error;
  // Case is ignored in components and value names after a round trip too.
  EXPECT_EQ(back.GetValue(KeyTree::Components{"reports", "a\\b", "0"}, "clsid")->text, "{x}");
  EXPECT_EQ(back.ValueNames(path), (std::vector<std::string>{"CLSID"}));
}
