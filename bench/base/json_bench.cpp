/*
 * Times parsing a layout text into a Layout with read_json, and serialising a three-monitor body
 * to text with write_json. Each benchmark builds its input once, before the timed loop, so only
 * the parse or the write is measured.
 */
#include <benchmark/benchmark.h>

#include "base/json_writer.hpp"
#include "core_link/layout.hpp"

namespace tolvek {
namespace {

// A layout as the core sends it every 400 ms: a handful of panels.
std::string typical_layout() {
  // Panels are joined with a comma before every entry but the first. x steps by 100 per panel (0
  // to 500), so no two entries are identical.
  std::string panels;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) panels += ",";
    panels += R"({"id":"panel)" + std::to_string(i) + R"(","path":"/overlay/relative?x=1","x":)" +
              std::to_string(100 * i) +
              R"(,"y":-40,"width":420,"height":180,"visible":true,"style":{"a":[1,2]}})";
  }
  return R"({"revision":1234,"panels":[)" + panels +
         R"(],"overlays":{"hidden":false,"toggles":3},"update":{"asks":1}})";
}

void BM_ReadLayout(benchmark::State& state) {
  const std::string text = typical_layout();
  for (auto _ : state) {
    auto layout = read_json<Layout>(text);
    benchmark::DoNotOptimize(layout);
  }
  // Iterations times the text length lets the report show bytes parsed per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadLayout);

void BM_WriteMonitorReport(benchmark::State& state) {
  nlohmann::json monitors = nlohmann::json::array();
  for (int i = 0; i < 3; ++i) {
    // The literal becomes \\.\DISPLAY followed by 1 to 3. The x values of 0, 2560 and 5120 put the
    // 2560-wide monitors side by side.
    monitors.push_back({{"name", "\\\\.\\DISPLAY" + std::to_string(i + 1)},
                        {"x", 2560 * i},
                        {"y", 0},
                        {"width", 2560u},
                        {"height", 1440u},
                        {"scale", 1.25}});
  }
  const nlohmann::json body{{"monitors", monitors}};
  for (auto _ : state) {
    auto text = write_json(body);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_WriteMonitorReport);

}  // namespace
}  // namespace tolvek
