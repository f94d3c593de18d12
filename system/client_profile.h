#pragma once
#include <QString>
#include <string>

// What the program knows about its installation and its machine. One object per process, created on
// first use (after the Qt application object exists) and never destroyed; used from one thread.
class ClientProfile {
 public:
  static ClientProfile* instance();

  // Reads the start address from ConfigureFile.xml beside the executable into m_startUrl.
  void ReadConfigureFile();
  // The installed version from Config.db ("Item/Version", INI) beside the executable; empty if none.
  QString ReadInstalledVersion();
  // Records and logs the operating system's short name.
  QString ProbeOsName();

  // The machine profile as indented JSON text (Adapter, CPU, Memory, Screen); probes afresh each call.
  QString BuildProfileJson();
  QString ProbeScreen();
  static std::string ProbeAdapters();
  static std::string ProbeMemory();
  static std::string ProbeCpu();

  QString m_startUrl;
  QString m_cpu;
  QString m_memory;
  QString m_adapters;
  QString m_screen;
  QString m_version;
  QString m_osName;

 private:
  ClientProfile();
};
