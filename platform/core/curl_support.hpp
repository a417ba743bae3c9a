// Small pieces shared by the code that drives libcurl (HTTP here, FTP in the storage module): the
// one global initialisation, header and command lists that free themselves, and the reservation
// of an answer's buffer from its declared length.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace curl_support {

// curl_global_init, once per process, before the first handle.
void global_init();

struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends a line; false when there was no memory for it (the list is kept as it was).
bool append(Slist& list, const std::string& line);

// Reserves `bytes` for the length the transfer on `handle` announced, at most `cap` bytes;
// nothing when none was announced or the memory is not there (the bytes that come still decide
// the end).
void reserve_declared(CURL* handle, std::vector<std::uint8_t>& bytes, std::size_t cap);

}  // namespace curl_support
