// The stub's command line, as Windows hands it over.
#include <gtest/gtest.h>

#include <string>

#include "sfx/switches.h"

using namespace tovi;

namespace {

// parseSwitches takes 16-bit units. char16_t has the same size, so the cast only reinterprets the
// line's own buffer.
StubSwitches parse(const std::u16string& line) { return parseSwitches(reinterpret_cast<const uint16_t*>(line.c_str())); }

std::u16string destination(const StubSwitches& s) {
  return s.destination ? std::u16string(reinterpret_cast<const char16_t*>(s.destination), s.destinationLength)
                       : u"<none>";
}

}  // namespace

// The cases show that the program's own path, quoted or not, is skipped. Switches start with '/'
// or '-', in any case, and are split by spaces or tabs. A switch quoted whole still counts. /?
// gives Usage even after /T, and /L=JSON gives ListJson.
TEST(Switches, EachSwitchAnyCaseEitherMark) {
  struct Case {
    std::u16string line;
    StubAction action;
    // overwriteGiven tells an explicit /O=ALWAYS apart from the default, which also reads
    // Overwrite::Always.
    bool silent, extractOnly, overwriteGiven;
    Overwrite overwrite;
  } cases[] = {
      {u"setup.exe", StubAction::Extract, false, false, false, Overwrite::Always},
      {u"\"C:\\My Files\\setup.exe\"", StubAction::Extract, false, false, false, Overwrite::Always},
      {u"\"C:\\a b\\setup.exe\"   /S  ", StubAction::Extract, true, false, false, Overwrite::Always},
      {u"setup.exe -s /x", StubAction::Extract, true, true, false, Overwrite::Always},
      {u"setup.exe /X /o=skip", StubAction::Extract, false, true, true, Overwrite::Skip},
      {u"setup.exe -O=Newer", StubAction::Extract, false, false, true, Overwrite::Newer},
      {u"setup.exe /O=ALWAYS", StubAction::Extract, false, false, true, Overwrite::Always},
      {u"setup.exe\t-S\t/x", StubAction::Extract, true, true, false, Overwrite::Always},
      {u"setup.exe /?", StubAction::Usage, false, false, false, Overwrite::Always},
      {u"setup.exe \"/S\" \"-o=skip\"", StubAction::Extract, true, false, true, Overwrite::Skip},
      {u"setup.exe /L", StubAction::List, false, false, false, Overwrite::Always},
      {u"setup.exe -l=Json", StubAction::ListJson, false, false, false, Overwrite::Always},
      {u"setup.exe /t", StubAction::Test, false, false, false, Overwrite::Always},
      {u"setup.exe /S /L=JSON", StubAction::ListJson, true, false, false, Overwrite::Always},
      {u"setup.exe /T /?", StubAction::Usage, false, false, false, Overwrite::Always},
  };
  for (const Case& c : cases) {
    // Each char16_t is narrowed to one char. That reads right only because every line in these
    // cases is plain ASCII.
    SCOPED_TRACE(std::string(c.line.begin(), c.line.end()));
    const StubSwitches s = parse(c.line);
    EXPECT_EQ(s.action, c.action);
    EXPECT_EQ(s.silent, c.silent);
    EXPECT_EQ(s.extractOnly, c.extractOnly);
    EXPECT_EQ(s.overwriteGiven, c.overwriteGiven);
    EXPECT_EQ(s.overwrite, c.overwrite);
    // None of these lines has /D=, so the destination pointer stays null.
    EXPECT_EQ(s.destination, nullptr);
  }
}

// What the program does not know ends in the usage, whatever else is there.
TEST(Switches, UnknownWordsAreBadUsage) {
  // Among these: "/S/X" is not split into two switches, "/O" and "/D=" without a value and a lone
  // "/" are refused, and a quote left open or followed by more text is refused. A quoted word that
  // is no switch is refused as well.
  for (const char16_t* line : {u"setup.exe /Q", u"setup.exe /S /silent", u"setup.exe file.txt", u"setup.exe /S x",
                               u"setup.exe /O=maybe", u"setup.exe /O", u"setup.exe /L=XML", u"setup.exe /LJSON",
                               u"setup.exe /T=1", u"setup.exe /L /Q", u"setup.exe /",
                               u"setup.exe /D=", u"setup.exe /D=  ", u"setup.exe /Dir=x", u"setup.exe /S/X",
                               u"setup.exe \"/S", u"setup.exe \"/S\"x", u"setup.exe \"/D=\"", u"setup.exe \"x\""}) {
    SCOPED_TRACE(std::string(line, line + std::char_traits<char16_t>::length(line)));
    EXPECT_EQ(parse(line).action, StubAction::BadUsage);
  }
}

// /D= takes the rest of the line, spaces and other switches included.
TEST(Switches, DestinationIsTheRestOfTheLine) {
  // The value loses trailing blanks and surrounding quotes, whether the quotes wrap the value or
  // the whole switch. Non-ASCII characters come back unchanged as UTF-16 units.
  struct Case {
    std::u16string line, expected;
    bool silent;
  } cases[] = {
      {u"setup.exe /D=C:\\Program Files\\My App", u"C:\\Program Files\\My App", false},
      {u"setup.exe /S /d=C:\\x /X  ", u"C:\\x /X", true},
      {u"\"a b.exe\" -D=\"C:\\with quotes\" ", u"C:\\with quotes", false},
      {u"setup.exe /S \"/D=C:\\quoted whole\"", u"C:\\quoted whole", true},
      {u"setup.exe /D=C:\\\u65E5\u672C\u8A9E \u30D5\u30A9\u30EB\u30C0", u"C:\\\u65E5\u672C\u8A9E \u30D5\u30A9\u30EB\u30C0",
       false},
  };
  for (const Case& c : cases) {
    const StubSwitches s = parse(c.line);
    // In the second case the " /X" inside the value is kept in the destination and not read as a
    // switch.
    EXPECT_EQ(s.action, StubAction::Extract);
    EXPECT_EQ(destination(s), c.expected);
    EXPECT_EQ(s.silent, c.silent);
  }
}
