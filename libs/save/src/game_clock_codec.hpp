#pragma once
// The save state of the game clock (`core:clock`): the clock's settings, mode, speeds,
// speed caps, queued requests and unspent backlog, with the game time. A load builds a
// fresh clock from the saved settings, checks the saved state against it, replays the
// speed caps and queued requests through the clock's own checks, and starts it paused.

#include "quillon_save/codecs.hpp"

#include "quillon_core/duration.hpp"
#include "quillon_ecs/world.hpp"

namespace quillon_save {

/// Writes a duration: seconds as a u64 varint, then nanoseconds as a u32 varint.
void write_duration(PayloadWriter& writer, quillon_core::Duration duration);
/// Reads a duration; nanoseconds of a second or more are carried into the seconds, and a
/// carry past 2^64 - 1 seconds fails as an invalid value.
quillon_core::Duration read_duration(PayloadReader& reader);

/// Nothing without both `GameClock` and `GameTime`; otherwise the clock's save record.
codecs::EncodeResult encode_game_clock(const quillon_ecs::World& world);

/// Replaces `GameClock` and `GameTime` with the saved ones, or fails with the reader's
/// text, "{} trailing bytes", the settings' refusal, "invalid saved game clock state" or a
/// request's refusal; nothing in the world changes on a failure. The loaded clock is
/// paused, also after its queued requests apply.
codecs::DecodeResult decode_game_clock(quillon_ecs::World& world, ByteView payload, const LoadContext& context);

/// Registers `core:clock` (version 1, no migrations).
void register_game_clock_codec(codecs::SaveRegistry& registry);

}  // namespace quillon_save
