#pragma once
// `Overloaded`: a visitor made of lambdas, one per alternative of a variant.

namespace quillon {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

}  // namespace quillon
