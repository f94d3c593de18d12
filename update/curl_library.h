#pragma once
#include <QByteArray>
#include <QString>
#include <curl/curl.h>

// The libcurl functions the installer download calls, resolved from libcurl loaded at run time.
// The executable does not link libcurl: every process of the client (the browser and each renderer)
// would otherwise load it and the libraries it needs at every start, for a download most starts
// never make. It is loaded when the first download starts, on the download's thread, and stays.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;

  // libcurl, loaded and globally initialised on the first call that succeeds; safe from any
  // thread. Null, with the reason in `why`, when it cannot be loaded, lacks one of the functions
  // or fails to initialise; the next call tries again.
  static const CurlLibrary* Load(QString* why);

  // Loads libcurl from `fileName` (empty: the usual "libcurl.so.4") from the next Load on, even
  // when another file is loaded already; for tests only, while no download runs.
  static void SetFileNameForTesting(const QByteArray& fileName);
};
