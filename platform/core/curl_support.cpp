/*
 * Wraps the libcurl calls for start-up, growing string lists and reading a declared length.
 */
#include "curl_support.hpp"

#include <mutex>

namespace curl_support {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool append(Slist& list, const std::string& line) {
    curl_slist* l = curl_slist_append(list.get(), line.c_str());
    if (l == nullptr) return false;
    (void)list.release();
    // l heads the same nodes as before, so the old pointer had to be released first; reset alone
    // would free them.
    list.reset(l);
    return true;
}

std::optional<std::uint64_t> announced_length(CURL* handle) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(length);
}

}  // namespace curl_support
