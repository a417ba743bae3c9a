// Small pieces shared by the code that drives libcurl (HTTP here, FTP in the storage module): the
// one global initialisation, header and command lists that free themselves, and the length an
// answer declared.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace curl_support {

// curl_global_init, once per process, before the first handle.
void global_init();

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends a line; false when there was no memory for it (the list is kept as it was).
bool append(Slist& list, const std::string& line);

// The length the transfer on `handle` announced for its body (HTTP's Content-Length, the size of
// an FTP file from SIZE or the RETR reply); none when it announced none. Asked for once the body
// begins (from the write callback's first call).
std::optional<std::uint64_t> announced_length(CURL* handle);

}  // namespace curl_support
