// A reader for the little-endian float64 .npy arrays of the comma2k19 recording in the shared
// fixtures, for the fusion tests.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

// A little-endian float64 .npy array (version 1), with its shape and storage order.
struct Npy {
    std::vector<double> data;
    // `cols` stays 1 for a one-dimensional array, so `at(i, 0)` reads it in either order.
    std::size_t rows = 0, cols = 1;
    bool fortran = false;
    // For 2 rows and 3 columns, `at(0, 1)` is element 2 in Fortran order and element 1 in C order.
    // The indices must be within the shape.
    double at(std::size_t i, std::size_t j) const {
        return fortran ? data[i + rows * j] : data[i * cols + j];
    }
};

inline std::optional<Npy> read_npy(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Ten bytes cover the magic, the version and the header length, so the reads of `bytes[8]` and
    // `bytes[9]` below stay in range.
    if (bytes.size() < 10 || bytes.compare(0, 6, "\x93NUMPY") != 0 || bytes[6] != 1)
        return std::nullopt;
    // The casts to unsigned char keep a length byte above 127 from being sign-extended.
    const std::size_t hlen = static_cast<unsigned char>(bytes[8]) |
                             static_cast<std::size_t>(static_cast<unsigned char>(bytes[9])) << 8;
    if (10 + hlen > bytes.size()) return std::nullopt;
    const std::string header = bytes.substr(10, hlen);
    if (header.find("'<f8'") == std::string::npos) return std::nullopt;
    Npy n;
    n.fortran = header.find("'fortran_order': True") != std::string::npos;
    const std::size_t open = header.find('(', header.find("'shape'"));
    if (open == std::string::npos) return std::nullopt;
    n.rows = std::strtoull(header.c_str() + open + 1, nullptr, 10);
    const std::size_t comma = header.find(',', open);
    const std::size_t next = header.find_first_not_of(' ', comma + 1);
    // `(5,)` has a closing bracket after the comma and keeps one column, while `(5, 3)` gives 3.
    if (comma != std::string::npos && next != std::string::npos && header[next] != ')')
        n.cols = std::strtoull(header.c_str() + next, nullptr, 10);
    if (n.rows == 0 || n.cols == 0) return std::nullopt;
    if ((bytes.size() - 10 - hlen) / 8 < n.rows * n.cols) return std::nullopt;
    n.data.resize(n.rows * n.cols);
    std::memcpy(n.data.data(), bytes.data() + 10 + hlen, n.data.size() * 8);
    return n;
}
