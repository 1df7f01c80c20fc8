// Fuzz target for the agent's scenario files: any text is a scenario or the reader's
// error with a position inside the text, and every step read has a kind name.

#include "quillon/agent/scenario.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto scenario = quillon::agent::read_scenario(text);
    if (!scenario) {
        if (scenario.error().message().empty() || scenario.error().offset > text.size()) std::abort();
        return 0;
    }
    for (const quillon::agent::ScenarioStep& step : scenario->steps)
        if (quillon::agent::step_kind_name(step).empty()) std::abort();
    return 0;
}
