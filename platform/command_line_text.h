#pragma once
#include <string>
#include <vector>

// A command line as one string, in the Windows convention: what GetCommandLineW returns on Windows,
// and what ProcessCommandLine builds from the argument words on Linux. Both systems read it back
// with SplitCommandLine, so a word survives the trip whatever blanks, quotes or backslashes it holds.
namespace platform {

// The words of `commandLine` as Windows' CommandLineToArgvW reads them. Blanks and tabs separate
// words; double quotes group blanks into a word and are dropped; inside quotes, a doubled quote is
// one literal quote and ends the quoted part; a run of backslashes before a double quote is halved,
// and an odd run makes the quote a literal one; other backslashes stay. The first word, the
// program, takes no escapes: it ends at the next blank (so a line starting with a blank has an
// empty program) or, when it starts with a double quote, at the next double quote.
std::vector<std::u16string> SplitCommandLine(const std::u16string& commandLine);

// The command line SplitCommandLine reads as `words`, program first. A word is written as it is
// when it holds no blank, tab or double quote and is not empty; otherwise it goes in double quotes,
// with its quotes and the backslashes before them escaped (the program, which takes no escapes,
// only in quotes).
std::u16string JoinCommandLine(const std::vector<std::u16string>& words);

}  // namespace platform
