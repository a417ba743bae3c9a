// Reader of MoTeC .ld log files: every channel at its own sample rate on its own time base, with
// the record's integer scaling applied, and the header's start date kept as a hint.
#pragma once

#include <filesystem>
#include <string>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "session/data.hpp"

// Reads the .ld file at `path` whole (a companion .ldx file is not read); `source` is the path.
// Errors: the file's open and read texts ("Ouverture impossible : {}" / "Cannot open file: {}"),
// then the format's texts below, the first one met; never a partial session.
Result<SessionData> read_motec_ld(const std::filesystem::path& path);

// The same over the bytes of a whole .ld file; `source` becomes the session's source. Every
// offset, count and size is checked against the bytes first. Channels come in chain order, each
// with its own `time` (sample i at i / rate s), its values scaled, its unit as `cal` (scale 1,
// offset 0) when the unit text is not empty. The session `time` is [0, max(1e-6, longest
// duration)]; `epoch_hint_utc` is the header's "%d/%m/%Y" (else "%m/%d/%Y") "%H:%M:%S" read as
// UTC. Warnings: a declared channel count that differs from the records walked, and each
// duplicate name (renamed "name (k)").
// Errors (French / English): "Not a MoTeC .ld file (bad marker or pointers).", "Channel record
// lies outside the file (offset {})", "Inconsistent channel chain at {} …", "Channel chain does
// not advance at {} …", "Channel “{}”: zero sample rate.", "… data lies outside the file
// (expected end {}).", "… unknown sample type (size {}, type {}).", "… zero scale factor.", "No
// usable channel in this MoTeC file.", and "Not enough memory to read this file." when an
// allocation fails.
Result<SessionData> read_motec_ld(Bytes file, std::string source);

// A MoTeC .ld header: its first 32-bit little-endian word is 0x40.
bool motec_magic(Bytes head);
