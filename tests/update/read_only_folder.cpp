/*
 * The folder's write bits are cleared, then the capabilities that override file permissions are
 * removed from this thread's effective set through raw capget and capset. They stay permitted, so
 * the destructor can put the saved set back. The destructor restores the capabilities first and
 * the permission bits after. If capget fails, only the permission bits apply; isEffective() checks
 * the result by actually trying to create a file.
 */
#include "read_only_folder.h"

#include <QFile>
#include <QFileDevice>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Read and search for everyone, write for no one.
const QFileDevice::Permissions kReadOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                           QFileDevice::ReadOther | QFileDevice::ExeOther;

bool GetCapabilities(__user_cap_data_struct* data) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  return syscall(SYS_capget, &header, data) == 0;
}

bool SetCapabilities(__user_cap_data_struct* data) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: this thread only
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

ReadOnlyFolder::ReadOnlyFolder(const QString& path) : m_path(path) {
  QFile::setPermissions(m_path, kReadOnly);
  if (!GetCapabilities(m_saved))
    return;
  m_capabilitiesSaved = true;
  // Version 3 uses two 32-bit words. CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH and CAP_FOWNER are all
  // numbered below 32, so only the first word is changed.
  __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
  reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) |
                            (1u << CAP_FOWNER));
  SetCapabilities(reduced);
}

ReadOnlyFolder::~ReadOnlyFolder() {
  // Capabilities come back first: without CAP_FOWNER, a process that does not own the folder could
  // not change its permissions back.
  if (m_capabilitiesSaved)
    SetCapabilities(m_saved);
  // The folder's earlier permissions were not saved; it ends with owner write plus read and search
  // for everyone.
  QFile::setPermissions(m_path, kReadOnly | QFileDevice::WriteOwner);
}

bool ReadOnlyFolder::isEffective() const {
  QFile probe(m_path + "/write-probe");
  // An open that fails for any reason counts as read-only; a file that does get created is removed
  // again.
  if (!probe.open(QIODevice::WriteOnly))
    return true;
  probe.remove();
  return false;
}
