#include "platform/append_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cerrno>

namespace platform {

namespace {

// The file system's name for `path`. The QString only views the UTF-16 text: a log line costs no
// copy of its path.
QByteArray FileSystemName(const std::u16string& path) {
  return QFile::encodeName(QString::fromRawData(reinterpret_cast<const QChar*>(path.data()), int(path.size())));
}

}  // namespace

// O_APPEND moves to the end and writes in one step under the file's lock, so appends from several
// processes land whole, one after the other.
bool AppendToFile(const std::u16string& path, std::string_view bytes) {
  int fd;
  do {
    fd = open(FileSystemName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0)
    return false;
  ssize_t written;
  do {
    written = write(fd, bytes.data(), bytes.size());
  } while (written < 0 && errno == EINTR);
  close(fd);
  return written == ssize_t(bytes.size());
}

// The mode is given to mkdir itself, so the folder is never open to others, not even for a moment.
bool MakePrivateFolder(const std::u16string& path) {
  return mkdir(FileSystemName(path).constData(), 0700) == 0;
}

}  // namespace platform
