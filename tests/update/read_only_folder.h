#pragma once
#include <QString>
#include <linux/capability.h>

// Makes a folder read-only for this thread while it lives. Permission bits alone do not stop root,
// whose CAP_DAC_OVERRIDE writes anywhere, so this thread also sets aside the capabilities that
// override file permissions (they stay permitted and come back at the end).
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const QString& path);
  ~ReadOnlyFolder();

  // Whether creating a file in the folder really fails now.
  bool isEffective() const;

 private:
  QString m_path;
  bool m_capabilitiesSaved = false;
  __user_cap_data_struct m_saved[2] = {};
};
