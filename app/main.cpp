#include <QApplication>

#include "app/crash_dump.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  InstallCrashDumpFilter();
  return 0;
}
