// The Control topic's command language: brackets, quotes, separators and
// the failures, one case a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dde_control.h"

namespace {

struct ParseCase {
  const char *text;
  bool ok;
  // Each command as "name" then its arguments, joined by "|"; for a
  // failure, the commands read before it.
  std::vector<std::string> commands;
};

std::string Flatten(const CDdeCommand &c) {
  std::string s = c.name;
  for (const std::string &a : c.args) s += "|" + a;
  return s;
}

const ParseCase kCases[] = {
    {"", true, {}},
    {" \t\r\n ", true, {}},
    {"AppShow()", true, {}},  // no bracket: nothing, and no failure
    {"[AppShow()]", true, {"AppShow"}},
    {"[AppShow]", true, {"AppShow"}},
    {" \n[AppShow()]\t \r\n[AppHide] trailing words", true, {"AppShow", "AppHide"}},
    {"[AppShow()]x[AppHide]", true, {"AppShow"}},
    {"[FileOpen(C:\\a b.pdf)]", true, {"FileOpen|C:\\a|b.pdf"}},
    {"[FileOpen(\"C:\\a b.pdf\")]", true, {"FileOpen|C:\\a b.pdf"}},
    {"[FileOpen(\"a\\\"b\\\"c\")]", true, {"FileOpen|a\\\"b\\\"c"}},
    {"[FileOpen(\"\")]", true, {"FileOpen|"}},
    {"[FileOpen (x)]", true, {"FileOpen |x"}},
    {"[ DocGoTo(null,2)]", true, {"DocGoTo|null|2"}},
    {"[DocGoTo( null , 2 )]", true, {"DocGoTo|null|2"}},
    {"[DocGoTo(null 2)]", true, {"DocGoTo|null|2"}},
    {"[DocGoTo(null\t2)]", true, {"DocGoTo|null\t2"}},  // a tab does not end an argument
    {"[DocFind(null,\"a, b) c\",true,false,true)]", true, {"DocFind|null|a, b) c|true|false|true"}},
    {"[X()junk]", true, {"X"}},
    {"[X(a)junk]", true, {"X|a"}},
    {"[X(  )]", true, {"X"}},
    // A quoted "]" belongs to the argument: a file name cannot add commands.
    {"[FileOpen(\"C:\\x)][AppExit][FileOpen(y.pdf\")]", true, {"FileOpen|C:\\x)][AppExit][FileOpen(y.pdf"}},
    {"[FileOpen(\"a]b\",\"c[d]\")][AppHide]", true, {"FileOpen|a]b|c[d]", "AppHide"}},
    // Failures.
    {"[", false, {}},
    {"[]", false, {}},
    {"[  ]", false, {}},
    {"[AppShow()][Bad(]", false, {"AppShow"}},
    {"[X(]", false, {}},
    {"[X(a]", false, {}},
    {"[X(a,)]", false, {}},
    {"[X(,a)]", false, {}},
    {"[X(a,,b)]", false, {}},
    {"[X(\"a\"b)]", false, {}},
    {"[X(\"a)]", false, {}},         // unclosed quote: no closing bracket outside it
    {"[X(\"a\\\")]\"]", false, {}},  // backslash-quote does not close
    {"[X(\"a\")", false, {}},
    {"[X(a b", false, {}},
    {"[A][B][C(]", false, {"A", "B"}},
};

TEST(DdeParse, CommandTable) {
  for (const ParseCase &c : kCases) {
    SCOPED_TRACE(c.text);
    CDdeCommandList list;
    EXPECT_EQ(DdeParseExecuteString(c.text, list), c.ok);
    std::vector<std::string> got;
    for (const auto &command : list.commands) got.push_back(Flatten(*command));
    EXPECT_EQ(got, c.commands);
  }
}

TEST(DdeParse, LongAndManyCommandsParseInLinearOrder) {
  std::string text;
  for (int i = 0; i < 2000; i++)
    text += "[DocGoTo(\"" + std::string(20, 'a' + i % 26) + "\", " + std::to_string(i) + ")]";
  CDdeCommandList list;
  ASSERT_TRUE(DdeParseExecuteString(text.c_str(), list));
  ASSERT_EQ(list.GetSize(), 2000u);
  EXPECT_EQ(list.commands[1999]->args[1], "1999");
  // One unclosed quote at the end spoils it all.
  CDdeCommandList bad;
  EXPECT_FALSE(DdeParseExecuteString((text + "[X(\"").c_str(), bad));
  EXPECT_EQ(bad.GetSize(), 2000u);
}

}  // namespace
