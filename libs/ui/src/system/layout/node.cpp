/*
 * Answers questions about a laid-out widget without the caller knowing which kind it holds, and
 * builds node addresses. The widget accessors visit the variant and test at compile time whether
 * the held type has the member, so a new widget type takes part simply by declaring `style` or
 * `enabled`.
 */
#include "quillon_ui/system/layout/node.hpp"

#include <type_traits>

namespace quillon_ui::system::layout {

float LayoutWidget::Text::text_width() const {
    // A null shared text counts as zero width; otherwise the content must be a `MarkupLayout`.
    if (const auto* measured = std::get_if<SharedText>(&content)) return *measured ? (*measured)->width : 0.0f;
    return std::get<MarkupLayout>(content).width;
}

float LayoutWidget::Text::text_height() const {
    if (const auto* measured = std::get_if<SharedText>(&content)) return *measured ? (*measured)->height : 0.0f;
    return std::get<MarkupLayout>(content).height;
}

// The pointer is borrowed from the widget, and null also stands for a type without a style.
const ComputedStyle* LayoutWidget::style() const {
    return std::visit(
        [](const auto& widget) -> const ComputedStyle* {
            if constexpr (requires { widget.style; }) {
                return widget.style.get();
            } else {
                return nullptr;
            }
        },
        data);
}

std::optional<bool> LayoutWidget::enabled() const {
    return std::visit(
        [](const auto& widget) -> std::optional<bool> {
            if constexpr (requires { widget.enabled; }) {
                return widget.enabled;
            } else {
                return std::nullopt;
            }
        },
        data);
}

// Does nothing for types without the member, those for which `enabled()` gives no value.
void LayoutWidget::set_enabled(bool enabled) {
    std::visit(
        [enabled](auto& widget) {
            if constexpr (requires { widget.enabled; }) widget.enabled = enabled;
        },
        data);
}

// Window "main" and key "ok" give "main/ok"; neither part is escaped.
std::string node_address(std::string_view window, std::string_view key) {
    std::string address;
    address.reserve(window.size() + 1 + key.size());
    address.append(window).append(1, '/').append(key);
    return address;
}

}  // namespace quillon_ui::system::layout
