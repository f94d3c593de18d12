/*
 * Lists /proc/self/fd and sets close-on-exec on each descriptor above standard error that lacks
 * it; when the listing cannot be opened, nothing changes.
 */
#include "platform/child_handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>

namespace platform {

void KeepDescriptorsFromChildren() {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds)
    return;
  const int own = dirfd(fds);
  while (const dirent* entry = readdir(fds)) {
    char* end = nullptr;
    const long fd = strtol(entry->d_name, &end, 10);
    // Skips the dot entries and any other name that is not a whole number, the three standard
    // streams, and the listing's own descriptor.
    if (end == entry->d_name || *end != '\0' || fd <= 2 || fd == own)
      continue;
    const int flags = fcntl(int(fd), F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC))
      fcntl(int(fd), F_SETFD, flags | FD_CLOEXEC);
  }
  closedir(fds);
}

}  // namespace platform
