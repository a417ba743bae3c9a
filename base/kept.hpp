// Lists of records that own storage of their own (texts, lists), made again in place between
// frames: a record the list no longer needs waits in a spare list with its storage, and the list
// takes spares back before it makes new records, so a list whose length goes up and down
// allocates nothing once it has been that long. A record taken back holds stale values: the
// caller writes every field.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

// Record `i` of `list`, which grows to hold it with spares first (default-made records after).
template <class T>
T& kept_slot(std::vector<T>& list, std::size_t i, std::vector<T>& spare) {
    while (list.size() <= i) {
        if (spare.empty()) {
            list.emplace_back();
        } else {
            list.push_back(std::move(spare.back()));
            spare.pop_back();
        }
    }
    return list[i];
}

// `list` cut or grown to `n` records, the records cut moved into `spare`.
template <class T>
void resize_kept(std::vector<T>& list, std::size_t n, std::vector<T>& spare) {
    while (list.size() > n) {
        spare.push_back(std::move(list.back()));
        list.pop_back();
    }
    if (n > 0) kept_slot(list, n - 1, spare);
}
