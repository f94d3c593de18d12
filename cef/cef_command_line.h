#pragma once
#include <vector>

#include "cef/cef_base.h"
#include "cef/cef_string.h"

// A process command line: the program, switches ("--name" or "--name=value") and plain arguments.
class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The command line this process was started with.
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  // Parses a whole command line string by the Windows rules (platform/command_line_text.h): blanks
  // separate words, double quotes group them, backslashes escape quotes.
  virtual void InitFromString(const CefString& command_line) = 0;
  virtual void InitFromArgv(int argc, const char* const* argv) = 0;

  virtual bool HasSwitch(const CefString& name) = 0;
  // The value of the last occurrence of the switch; empty when absent or given without a value.
  virtual CefString GetSwitchValue(const CefString& name) = 0;
  virtual void AppendSwitch(const CefString& name) = 0;
  virtual void AppendSwitchWithValue(const CefString& name, const CefString& value) = 0;

  virtual CefString GetProgram() = 0;
  // Program, switches in the order they were given or appended, then the arguments.
  virtual std::vector<CefString> GetArgv() = 0;
  virtual CefString GetCommandLineString() = 0;
};
