#pragma once
#include <string>
#include <vector>

// The command line this process was started with, read from the operating system rather than from
// main's argv (which the Qt application object edits).
namespace platform {

// The words of the command line, program first, as the process received them (UTF-8).
std::vector<std::string> ProcessArguments();

// The whole command line as one string in the Windows convention (see command_line_text.h).
std::u16string ProcessCommandLine();

}  // namespace platform
