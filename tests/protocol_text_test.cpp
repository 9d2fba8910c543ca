/*
 * Tests for PrintableText. Control bytes, DEL, NUL, C1 escapes and non-UTF-8 bytes become '?' on
 * either output, and on the font each non-ASCII character becomes a single '?'. A limit cuts only
 * where a character ends.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/text.h"

using namespace bg;

TEST(PrintableText, ControlBytesAlwaysAndWhatTheFontLacksOnTheFont) {
  using namespace std::string_literals;
  struct Case {
    std::string Text;
    std::size_t Limit;
    ShownOn On;
    std::string Shown;
  } cases[] = {
      {"Alice", 64, ShownOn::Terminal, "Alice"},
      {"a\nb\rc\x1b[2J", 64, ShownOn::Terminal, "a?b?c?[2J"},
      {"del\x7f", 64, ShownOn::Font, "del?"},
      {"\xc3\xa9t\xc3\xa9", 64, ShownOn::Terminal, "\xc3\xa9t\xc3\xa9"},
      {"\xc3\xa9t\xc3\xa9", 64, ShownOn::Font, "?t?"},          // one mark per character
      {"\xc3\xa9t\xc3\xa9", 2, ShownOn::Terminal, "\xc3\xa9"},  // cut where a character ends
      {"\xc3\xa9t\xc3\xa9", 4, ShownOn::Terminal, "\xc3\xa9t"},
      {"a\xffz\xc2\x9b"
       "2J",
       64, ShownOn::Terminal, "a?z?2J"},  // no UTF-8; a C1 escape
      {"ok\x7f\xc3\xa9", 4, ShownOn::Font, "ok??"},
      {"a\0b"s, 64, ShownOn::Terminal, "a?b"},
      {"", 4, ShownOn::Font, ""},
  };
  // With limit 4, "ét" (3 bytes) is kept, since the next two-byte character would pass it.
  for (const Case& c : cases) EXPECT_EQ(PrintableText(c.Text, c.Limit, c.On), c.Shown) << c.Text;
  // With no limit or target given, a 100-byte string is kept whole.
  EXPECT_EQ(PrintableText(std::string(100, 'x')).size(), 100u) << "no limit by default";
}
