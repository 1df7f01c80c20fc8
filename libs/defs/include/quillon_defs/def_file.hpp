#pragma once
// Definition files: one definition per ".ron" file, written as one RON struct
//
//     ParsedDef(                       // the record name is optional
//         id: "core:tree",             // required; any single RON value is kept
//         parent: Some("core:base"),   // None, Some(v), or v alone under implicit_some
//         abstract: false,
//         components: { "Sprite": Sprite(size: 2), "Transform2d": (x: 1) },
//         children: ["core:leaf"],
//     )
//
// with nothing but whitespace and comments after it. The reader keeps the exact source text
// of every value (`RonText`) instead of interpreting it; component factories and the
// database build read those texts later and report their problems at positions computed
// from where each text starts in the file.

#include "quillon_defs/kept_text.hpp"

#include <quillon/expected.hpp>
#include <quillon_ron/error.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon_defs::diagnostic {

/// The description of what `components` expects, used where the reader names it.
inline constexpr std::string_view components_expectation = "a map of unique component names to RON values";

/// One definition as written in its file. Every text views the file text, which must
/// outlive it.
struct ParsedDef {
    RonText id;
    /// The inner value of `Some(...)`; absent for `None` or when not written.
    std::optional<RonText> parent;
    bool abstract = false;
    /// Component name (decoded from its RON string) to value text, in byte order of names.
    std::map<std::string, RonText, std::less<>> components;
    /// The children value as written (`None` included); absent when not written.
    std::optional<RonText> children;
};

/// Reads the whole text of one definition file (nesting limit 128, no extension enabled
/// unless the file enables one). The error carries the reader's message, the position of
/// its start in the file and the field path at which it arose (`components.Sprite` inside
/// a component value, `components` for "duplicate component '{}'").
quillon::Expected<ParsedDef, quillon_ron::Error> parse_def_file(std::string_view text);

}  // namespace quillon_defs::diagnostic
