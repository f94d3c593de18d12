/*
 * Loads libcurl at run time with dlopen, resolves the functions the update code calls into a
 * CurlLibrary table and runs curl's global setup. Load serialises on one mutex and hands every
 * caller the same table once one has loaded. A failed attempt caches nothing, so the next call
 * tries again.
 */
#include "update/curl_library.h"

#include <dlfcn.h>
#include <memory>
#include <mutex>

namespace {

constexpr char kFileName[] = "libcurl.so.4";

std::mutex g_mutex;
QByteArray g_fileName = kFileName;
// Loaded from g_fileName, never unloaded: libcurl's global state outlives every transfer.
const CurlLibrary* g_loaded = nullptr;

QString DlError() {
  const char* error = ::dlerror();
  return error ? QString::fromLocal8Bit(error) : QStringLiteral("unknown error");
}

// Casts the dlsym result to the function type; on a miss it writes the file, the symbol and
// dlerror's text into `why` and returns false.
template <class Function>
bool Resolve(void* handle, const char* name, Function* function, QString* why) {
  *function = reinterpret_cast<Function>(::dlsym(handle, name));
  if (!*function)
    *why = QStringLiteral("%1 lacks %2: %3").arg(QString::fromLocal8Bit(g_fileName), name, DlError());
  return *function != nullptr;
}

const CurlLibrary* Open(QString* why) {
  const QString name = QString::fromLocal8Bit(g_fileName);
  // RTLD_NOW binds every symbol at load, so an unusable library fails here rather than at a later
  // call.
  void* handle = ::dlopen(g_fileName.constData(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    *why = "Cannot load " + name + ": " + DlError();
    return nullptr;
  }
  auto library = std::make_unique<CurlLibrary>();
  decltype(&curl_global_init) globalInit = nullptr;
  // The && chain stops at the first missing symbol, so `why` names only that one.
  const bool resolved = Resolve(handle, "curl_global_init", &globalInit, why) &&
                        Resolve(handle, "curl_easy_init", &library->easy_init, why) &&
                        Resolve(handle, "curl_easy_setopt", &library->easy_setopt, why) &&
                        Resolve(handle, "curl_easy_perform", &library->easy_perform, why) &&
                        Resolve(handle, "curl_easy_reset", &library->easy_reset, why) &&
                        Resolve(handle, "curl_easy_cleanup", &library->easy_cleanup, why) &&
                        Resolve(handle, "curl_easy_strerror", &library->easy_strerror, why) &&
                        Resolve(handle, "curl_slist_append", &library->slist_append, why) &&
                        Resolve(handle, "curl_slist_free_all", &library->slist_free_all, why);
  if (!resolved) {
    ::dlclose(handle);
    return nullptr;
  }
  const CURLcode init = globalInit(CURL_GLOBAL_DEFAULT);
  if (init != CURLE_OK) {
    *why = name + " did not initialise: " + QString::fromLatin1(library->easy_strerror(init));
    return nullptr;  // left loaded: its global state may be half set up
  }
  // Ownership passes to g_loaded, which never frees it.
  return library.release();
}

}  // namespace

const CurlLibrary* CurlLibrary::Load(QString* why) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_loaded)
    g_loaded = Open(why);
  return g_loaded;
}

void CurlLibrary::SetFileNameForTesting(const QByteArray& fileName) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fileName = fileName.isEmpty() ? QByteArray(kFileName) : fileName;
  g_loaded = nullptr;  // the table stays allocated: a test may switch back and forth
}
