#pragma once
// A save file as text, one line per record, so that two saves can be compared record by
// record with ordinary text tools (scripts/replay-check does, through the
// `quillon_save_records` program):
//
//   entity {save id} {codec} v{version} {payload}      every record of every saved entity
//   resource {codec} v{version} {payload}              every resource record
//   removed {save id}                                  a delta's removed ids
//   next_id {n}                                        the save id counter
//   order {first} {count}                              the runs of the entity order
//
// in the order of the body; a payload is its bytes in lower-case hex, "-" when empty.
// The header (label, mods, digest) is not listed: two saves of the same world list the
// same lines whatever their labels.

#include "quillon_base/expected.hpp"
#include "quillon_save/error.hpp"
#include "quillon_save/payload_codec.hpp"

#include <string>
#include <vector>

namespace quillon_save {

/// The lines of a whole save file, or the failure of reading its header or its body (the
/// texts of `decode_save_header`, `unpack_save_body` and `decode_save_body`).
quillon::Expected<std::vector<std::string>, SaveError> list_save_records(ByteView file);

}  // namespace quillon_save
