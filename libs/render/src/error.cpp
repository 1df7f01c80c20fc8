/*
 * Renders a RenderError as text in two forms, each by visiting the variant it holds: to_string
 * gives a plain sentence, debug a structured dump naming the alternative and its fields. Adding an
 * alternative to the variant means adding a lambda to both visitors, or the visit won't compile.
 */
#include "quillon_render/error.hpp"

#include <quillon_base/overloaded.hpp>

#include <fmt/format.h>

namespace quillon_render {

std::string RenderError::to_string() const {
    return std::visit(
        quillon::Overloaded{
            [](const Message& m) { return m.text; },
            [](const UnknownStampShape& u) {
                return fmt::format("stamp {} uses unknown stamp shape {}", u.index, u.shape);
            },
            [](const InvalidStampShape& s) { return fmt::format("stamp shape {}: {}", s.index, s.reason); },
        },
        value_);
}

std::string RenderError::debug() const {
    return std::visit(quillon::Overloaded{
                          [](const Message& m) { return fmt::format("Message({})", quillon::debug_quoted(m.text)); },
                          [](const UnknownStampShape& u) {
                              // Doubled braces are fmt escapes that print as single ones, as in
                              // UnknownStampShape { index: 2, shape: 7 }.
                              return fmt::format("UnknownStampShape {{ index: {}, shape: {} }}", u.index, u.shape);
                          },
                          [](const InvalidStampShape& s) {
                              return fmt::format("InvalidStampShape {{ index: {}, reason: {} }}", s.index,
                                                 quillon::debug_quoted(s.reason));
                          },
                      },
                      value_);
}

}  // namespace quillon_render
