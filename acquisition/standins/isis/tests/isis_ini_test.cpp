// The drivers' settings file is read within bounds: long lines, long
// values, small buffers and text without an end never reach past what
// they were given.
#include <gtest/gtest.h>

#include <string>

#include "isis_toolkit.h"

namespace {

// One read and what must come of it. size is the length the reader is told, while text goes in
// with its own length and needs no closing NUL. value is compared also when found is false, so a
// miss has to leave an empty string behind.
struct IniCase {
  const char *what;
  std::string text;
  const char *section, *key;
  size_t size;
  bool found;
  const char *value;
};

TEST(IsisIni, ReadsWithinBounds) {
  // The junk line sits in the right section, ahead of the wanted key: finding 300 shows that
  // reading picks up again at the next line break.
  const std::string longLine = "[CANON]\nJunk=" + std::string(5000, 'x') + "\nResolution=300\n";
  const std::string longValue = "[canon]\nResolution=" + std::string(500, '7') + "\n";
  const IniCase cases[] = {
      {"plain", "[CANON]\nResolution=300\n", "CANON", "Resolution", 16, true, "300"},
      {"names without case, blanks trimmed", "[canon]\r\n  resolution = 200 \r\n", "CANON", "RESOLUTION", 16, true,
       "200"},
      {"first match counts", "[A]\nk=1\nk=2\n", "A", "k", 16, true, "1"},
      {"other section", "[EPSON]\nResolution=300\n[CANON]\nMode=1\n", "CANON", "Resolution", 16, false, ""},
      {"comment", "[CANON]\n;Resolution=300\n", "CANON", "Resolution", 16, false, ""},
      {"no section end", "[CANON\nResolution=300\n", "CANON", "Resolution", 16, false, ""},
      {"last line without end", "[CANON]\nResolution=150", "CANON", "Resolution", 16, true, "150"},
      {"over-long line skipped", longLine, "CANON", "Resolution", 16, true, "300"},
      {"long value cut to the buffer", longValue, "CANON", "Resolution", 8, true, "7777777"},
      {"one-byte buffer", "[CANON]\nResolution=300\n", "CANON", "Resolution", 1, true, ""},
      {"empty value", "[CANON]\nResolution=\n", "CANON", "Resolution", 16, true, ""},
      {"key without equals", "[CANON]\nResolution\n", "CANON", "Resolution", 16, false, ""},
  };
  for (const IniCase &c : cases) {
    SCOPED_TRACE(c.what);
    // The last 8 bytes are a guard behind the size given. Filling everything with '#' also shows a
    // forgotten NUL, since the value would then run on into '#' signs. With size 8, the 500 sevens
    // must come back as seven digits and the NUL; with size 1, just the NUL fits and the key still
    // counts as found.
    std::string buffer(c.size + 8, '#');
    EXPECT_EQ(IsisIniRead(c.text.data(), c.text.size(), c.section, c.key, &buffer[0], c.size), c.found);
    EXPECT_STREQ(buffer.c_str(), c.value);
    EXPECT_EQ(buffer.substr(c.size), std::string(8, '#')) << "nothing written past the buffer";
  }
}

TEST(IsisIni, StopsAtTheGivenLengthAndTheFileLimit) {
  // The text given is not NUL-terminated: the value's end is the length.
  const std::string text = "[A]\nk=12345";
  char value[16];
  // The text is 11 bytes long, so 9 are given: four for the section line, two for "k=" and the
  // digits 123.
  EXPECT_TRUE(IsisIniRead(text.data(), text.size() - 2, "A", "k", value, sizeof value));
  EXPECT_STREQ(value, "123");
  // Only the first IsisIniMaxFile bytes count.
  std::string big = "[A]\n" + std::string(IsisIniMaxFile, '\n') + "k=1\n";
  // The section line and the blank lines put the key at offset IsisIniMaxFile + 4, behind the
  // limit, though the section itself is within it.
  EXPECT_FALSE(IsisIniRead(big.data(), big.size(), "A", "k", value, sizeof value));
  EXPECT_FALSE(IsisIniRead(nullptr, 10, "A", "k", value, sizeof value));
  // The first read left "123" here, so an empty string shows that a refused read clears the
  // buffer.
  EXPECT_STREQ(value, "");
}

}  // namespace
