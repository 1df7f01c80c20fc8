#pragma once
// `Plugin`: the unit of registration. Every subsystem contributes one; its `build` adds
// resources, systems, frame drivers and registrations to the application, and its
// `name` identifies it so that a plugin added twice is built once.
//
//     class TimerPlugin final : public quillon_core::plugin::TypedPlugin<TimerPlugin> {
//     public:
//         static constexpr std::string_view type_path = "quillon::plugins::TimerPlugin";
//         quillon::Expected<void, quillon::BoxedError> build(quillon_core::app::App& app) override;
//     };

#include "quillon_base/error.hpp"
#include "quillon_base/expected.hpp"

#include <string_view>

namespace quillon_core::app {
class App;
}

namespace quillon_core::plugin {

/// What a plugin's build returns: success, or an error with a printable message.
using BuildResult = quillon::Expected<void, quillon::BoxedError>;

/// The unit of registration, held as an owned polymorphic object.
class Plugin {
public:
    virtual ~Plugin() = default;
    /// Adds the plugin's parts to `app`.
    virtual BuildResult build(app::App& app) = 0;
    /// The plugin's identity: a string with static storage. Plugins derived from
    /// `TypedPlugin` return their declared type path.
    virtual std::string_view name() const = 0;
};

/// A plugin named by its type's declared path (`static constexpr std::string_view
/// type_path` in `Self`), the default naming of plugins.
template <typename Self>
class TypedPlugin : public Plugin {
public:
    std::string_view name() const override { return Self::type_path; }
};

}  // namespace quillon_core::plugin
