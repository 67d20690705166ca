// libcurl, opened on the first request or address parse.
#define CURL_DISABLE_TYPECHECK  // its checking macros would rename the definitions below
#include <curl/curl.h>

#include <cstdarg>

#include "cli/lazy/lazy_library.hpp"

// Every function below reaches libcurl through the curlLibrary() made here, so whichever is called
// first opens it and the rest share the handle. The same line makes curlLibrarySoname, which names
// the library in the message when a lookup fails.
ORVANE_LAZY_LIBRARY(curlLibrary, ORVANE_SONAME_CURL)

#define FORWARD(ret, name, params, args) ORVANE_LAZY_FORWARD(curlLibrary, ret, name, params, args)

FORWARD(CURLcode, curl_global_init, (long flags), (flags))
FORWARD(CURL*, curl_easy_init, (void), ())
FORWARD(void, curl_easy_cleanup, (CURL * curl), (curl))
FORWARD(void, curl_easy_reset, (CURL * curl), (curl))
FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code))
FORWARD(void, curl_free, (void* p), (p))
FORWARD(CURLM*, curl_multi_init, (void), ())
FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* easy), (multi, easy))
FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* easy), (multi, easy))
FORWARD(CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
FORWARD(CURLMcode, curl_multi_poll,
        (CURLM * multi, struct curl_waitfd extra[], unsigned int count, int timeoutMs, int* numfds),
        (multi, extra, count, timeoutMs, numfds))
FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
FORWARD(const char*, curl_multi_strerror, (CURLMcode code), (code))
FORWARD(CURLSH*, curl_share_init, (void), ())
FORWARD(CURLSHcode, curl_share_cleanup, (CURLSH * share), (share))
FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* data), (list, data))
FORWARD(void, curl_slist_free_all, (struct curl_slist * list), (list))
FORWARD(CURLU*, curl_url, (void), ())
FORWARD(void, curl_url_cleanup, (CURLU * url), (url))
FORWARD(CURLUcode, curl_url_get, (CURLU * url, CURLUPart what, char** part, unsigned int flags),
        (url, what, part, flags))
FORWARD(CURLUcode, curl_url_set, (CURLU * url, CURLUPart what, const char* part, unsigned int flags),
        (url, what, part, flags))

// The variadic ones take one value whose type the option decides, the way
// libcurl itself reads it.
// libcurl declares them with an enumeration before the "..."; its own
// definitions start the list from it the same way, which clang warns about.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif
namespace {

// Typed lookup for the variadic functions, which FORWARD cannot define because a "..." list has no
// names to pass on. A failed lookup ends the program, so callers make no null check.
template <class Function>
Function curlFunction(const char* name) {
    return orvane::cli::lazy::resolve<Function>(curlLibrary(), curlLibrarySoname, name);
}

}  // namespace

extern "C" CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    // The search goes through libcurl's own handle, so it finds libcurl's function and not the one
    // of the same name defined here, which would call itself without end.
    static const auto real = curlFunction<decltype(&::curl_easy_setopt)>("curl_easy_setopt");
    va_list values;
    va_start(values, option);
    CURLcode result;
    // An option's number tells its type: longs start at 0, pointers at 10000, callbacks at 20000,
    // curl_off_t at 30000, blobs at 40000. CURLOPT_URL, 10002, fails both tests and is read as a
    // pointer. The type read must be the one passed, so a numeric option needs a long such as 1L,
    // not a plain int.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = real(curl, option, va_arg(values, long));
    } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
        result = real(curl, option, va_arg(values, curl_off_t));
    } else {
        result = real(curl, option, va_arg(values, void*));  // objects, callbacks, blobs
    }
    va_end(values);
    return result;
}

// Needs no split by type: a long*, a double* or a char** is handed on as a bare address, and
// libcurl writes the answer through it.
extern "C" CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    static const auto real = curlFunction<decltype(&::curl_easy_getinfo)>("curl_easy_getinfo");
    va_list values;
    va_start(values, info);
    const CURLcode result = real(curl, info, va_arg(values, void*));  // always where to put the answer
    va_end(values);
    return result;
}

extern "C" CURLSHcode(curl_share_setopt)(CURLSH* share, CURLSHoption option, ...) {
    static const auto real = curlFunction<decltype(&::curl_share_setopt)>("curl_share_setopt");
    va_list values;
    va_start(values, option);
    CURLSHcode result;
    // These two take a curl_lock_data constant, which travels through "..." as an int-sized value,
    // not as a pointer.
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE) {
        result = real(share, option, va_arg(values, int));
    } else {
        result = real(share, option, va_arg(values, void*));  // callbacks, user data
    }
    va_end(values);
    return result;
}
