// Feeds arbitrary bytes to the ConfigureFile.xml reader. Besides what the sanitizers catch, it checks
// what the reader promises for every input: the start address is never longer than the file (no
// entity expands), a refused file gives no address, and a file over the size bound is refused.

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>

#include "system/configure_file.h"

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qInstallMessageHandler(Quiet);  // the parsers' warnings about bad input are expected here
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
  const configurefile::Reading reading = configurefile::Read(content);
  if (reading.startUrl.size() > content.size())
    std::abort();
  if (!reading.refusal.isEmpty() && (reading.named || !reading.startUrl.isEmpty()))
    std::abort();
  if (content.size() > configurefile::kMaxBytes && reading.refusal.isEmpty())
    std::abort();
  return 0;
}
