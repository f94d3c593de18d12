/*
 * Copies a program into its own temporary folder and gives it an environment with a private
 * XDG_RUNTIME_DIR and no locale variables.
 */
#include "tests/support/private_app_dir.h"

#include <QFile>
#include <QFileInfo>

PrivateAppDir::PrivateAppDir(const QString& program)
    : m_program(m_appDir.filePath(QFileInfo(program).fileName())) {
  // Valid only when both temporary folders exist and the copy succeeded.
  m_valid = m_appDir.isValid() && m_runtimeDir.isValid() && QFile::copy(program, m_program);
}

QProcessEnvironment PrivateAppDir::environment() const {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const QString& name : environment.keys()) {
    // Removes LANG, LANGUAGE and every LC_ variable, and nothing else.
    if (name == "LANG" || name == "LANGUAGE" || name.startsWith("LC_"))
      environment.remove(name);
  }
  environment.insert("XDG_RUNTIME_DIR", m_runtimeDir.path());
  return environment;
}
