// Fuzz target of the formula language: any text either parses against a small session or fails
// with a text; a parsed formula evaluates over short series, and a session whose formula channels
// hold the text recomputes without crashing.
#include <cstdint>
#include <string>
#include <string_view>

#include "session/data.hpp"
#include "session/vchan.hpp"

namespace {

SessionData make_session() {
    SessionData s;
    s.time = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5};
    s.channels.push_back(Channel{.name = "a", .values = {1, 2, 3, 4, 5, 6}});
    s.channels.push_back(Channel{.name = "Speed", .values = {0, 10, 20, 30, 40, 50}});
    s.channels.push_back(
        Channel{.name = "gps:lat", .values = {1, 1, 1}, .time = std::vector<double>{0, 0.25, 0.5}});
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const SessionData base = make_session();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto parsed = tokenize_formula(base, text)) {
        EvalContext ctx;
        ctx.time = base.time;
        for (std::size_t i : parsed->inputs) ctx.inputs.emplace_back(i, std::span<const double>(base.channels[0].values));
        (void)eval_formula(parsed->expr, ctx);
    }
    SessionData s = base;
    s.channels.push_back(Channel{.name = "v1", .values = {}, .formula = std::string(text)});
    s.channels.push_back(Channel{.name = "v2", .values = {}, .formula = "v1 * 2 + a"});
    std::vector<VchanProblem> problems;
    (void)recompute_virtual_channels(s, &problems);
    return 0;
}
