#pragma once
// Payload forms of the core runtime's values, so that the engine's codecs and game types
// that hold them (a component with a `Timer` inside, say) write them the same way:
//
//   Vec2          x, y as f32
//   Transform2d   translation x, y, rotation (radians), scale x, y: five f32, 20 bytes
//   Visibility    variant index: 0 Inherited, 1 Hidden, 2 Visible
//   TimerClock    variant index: 0 Simulation, 1 Game, 2 Visual
//   TimerDuration variant index: 0 Ticks and a u64 varint, 1 Seconds and an f64
//   Timer         duration, mode (variant index: 0 Once, 1 Repeating), clock, units
//                 (u64 varint), started_at (option of a u64 varint), elapsed (u64 varint)
//
// Floats are taken as they are, NaN and infinities included. An index without a variant
// fails with the reader's generic failure.

#include "quillon_save/serde.hpp"

#include "quillon_core/timers.hpp"
#include "quillon_core/transform.hpp"

namespace quillon_save {

template <>
struct Serde<quillon_core::transform::Vec2> {
    static void write(PayloadWriter& w, const quillon_core::transform::Vec2& v) {
        w.write_f32(v.x);
        w.write_f32(v.y);
    }
    static void read(PayloadReader& r, quillon_core::transform::Vec2& v) {
        v.x = r.read_f32();
        v.y = r.read_f32();
    }
};

template <>
struct Serde<quillon_core::transform::Transform2d> {
    static void write(PayloadWriter& w, const quillon_core::transform::Transform2d& v) {
        write_value(w, v.translation);
        w.write_f32(v.rotation);
        write_value(w, v.scale);
    }
    static void read(PayloadReader& r, quillon_core::transform::Transform2d& v) {
        read_value(r, v.translation);
        v.rotation = r.read_f32();
        read_value(r, v.scale);
    }
};

template <>
struct Serde<quillon_core::transform::Visibility> : EnumSerde<quillon_core::transform::Visibility, 3> {};

template <>
struct Serde<quillon_core::timers::TimerClock> : EnumSerde<quillon_core::timers::TimerClock, 3> {};

template <>
struct Serde<quillon_core::timers::Ticks> {
    static void write(PayloadWriter& w, const quillon_core::timers::Ticks& v) { w.write_varint(v.count); }
    static void read(PayloadReader& r, quillon_core::timers::Ticks& v) { v.count = r.read_u64(); }
};

template <>
struct Serde<quillon_core::timers::Seconds> {
    static void write(PayloadWriter& w, const quillon_core::timers::Seconds& v) { w.write_f64(v.value); }
    static void read(PayloadReader& r, quillon_core::timers::Seconds& v) { v.value = r.read_f64(); }
};

template <>
struct Serde<quillon_core::timers::Timer> {
    static void write(PayloadWriter& w, const quillon_core::timers::Timer& v) {
        write_value(w, v.duration);
        w.write_varint(v.repeating ? 1 : 0);
        write_value(w, v.clock);
        w.write_varint(v.duration_units);
        write_value(w, v.started_at);
        w.write_varint(v.elapsed_units);
    }
    static void read(PayloadReader& r, quillon_core::timers::Timer& v) {
        read_value(r, v.duration);
        v.repeating = r.read_variant_index(2) == 1;
        read_value(r, v.clock);
        v.duration_units = r.read_u64();
        read_value(r, v.started_at);
        v.elapsed_units = r.read_u64();
    }
};

}  // namespace quillon_save
