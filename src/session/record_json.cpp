// The record writer: separators, indents and values, laid out as json::write lays out a tree.
#include "session/record_json.hpp"

#include <cassert>

// Appends JSON text to a string owned by the caller, keeping one flag per open container that says
// whether it is still empty. Values and opening brackets pass through before_value(), which either
// uses up a pending key or adds the separator an array element needs; key() does the same work for
// object members. The string is held by reference, so it must outlive the writer, and calls must
// come in document order because nothing already written is revisited.
RecordWriter::RecordWriter(std::string& out, json::Style style)
    : out_(out), pretty_(style == json::Style::Pretty) {}

void RecordWriter::newline(std::size_t depth) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(depth * 2, ' ');
}

void RecordWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (empty_.empty()) return;  // the root value
    if (!empty_.back()) out_ += ',';
    // Cleared in the parent before begin_object() or begin_array() pushes its own level, so a
    // nested container counts as content of the parent even when it stays empty itself.
    empty_.set_back(false);
    newline(empty_.size());
}

RecordWriter& RecordWriter::begin_object() {
    before_value();
    out_ += '{';
    empty_.push_back(true);
    return *this;
}

RecordWriter& RecordWriter::close(char bracket) {
    assert(!empty_.empty() && !after_key_);
    const bool was_empty = empty_.back();
    empty_.pop_back();
    // The level is already popped, so the bracket lands at the parent's indent. An empty container
    // gets no line break and comes out as {} or [].
    if (!was_empty) newline(empty_.size());
    out_ += bracket;
    return *this;
}

RecordWriter& RecordWriter::end_object() { return close('}'); }

RecordWriter& RecordWriter::begin_array() {
    before_value();
    out_ += '[';
    empty_.push_back(true);
    return *this;
}

RecordWriter& RecordWriter::end_array() { return close(']'); }

RecordWriter& RecordWriter::key(std::string_view name) {
    assert(!empty_.empty() && !after_key_);
    if (!empty_.back()) out_ += ',';
    empty_.set_back(false);
    newline(empty_.size());
    json::write_string(out_, name);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
    return *this;
}

RecordWriter& RecordWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

RecordWriter& RecordWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
    return *this;
}

RecordWriter& RecordWriter::f64(double d) {
    before_value();
    json::write_f64(out_, d);
    return *this;
}

RecordWriter& RecordWriter::f32(float f) {
    before_value();
    json::write_f32(out_, f);
    return *this;
}

RecordWriter& RecordWriter::u64(std::uint64_t n) {
    before_value();
    out_ += std::to_string(n);
    return *this;
}

RecordWriter& RecordWriter::string(std::string_view s) {
    before_value();
    json::write_string(out_, s);
    return *this;
}

RecordWriter& RecordWriter::tree(const json::Value& v) {
    before_value();
    if (!pretty_ || empty_.empty()) {
        json::write(out_, v, style());
        return *this;
    }
    // Line breaks of a written tree are all layout (strings escape theirs): indent each one.
    const std::string text = json::write(v, json::Style::Pretty);
    // The nested text was laid out from depth zero, so each of its breaks gains the current depth:
    // inside two open containers that is 4 extra spaces.
    const std::size_t indent = empty_.size() * 2;
    for (const char c : text) {
        out_ += c;
        if (c == '\n') out_.append(indent, ' ');
    }
    return *this;
}

void write_optional(RecordWriter& w, const std::optional<double>& v) {
    if (v && std::isfinite(*v)) {
        w.f64(*v);
    } else {
        w.null();
    }
}

void write_optional(RecordWriter& w, const std::optional<float>& v) {
    if (v && std::isfinite(*v)) {
        w.f32(*v);
    } else {
        w.null();
    }
}

void write_optional(RecordWriter& w, const std::optional<std::string>& v) {
    if (v) {
        w.string(*v);
    } else {
        w.null();
    }
}

void write_optional(RecordWriter& w, const std::optional<bool>& v) {
    if (v) {
        w.boolean(*v);
    } else {
        w.null();
    }
}

void write_optional(RecordWriter& w, const std::optional<std::uint64_t>& v) {
    if (v) {
        w.u64(*v);
    } else {
        w.null();
    }
}
