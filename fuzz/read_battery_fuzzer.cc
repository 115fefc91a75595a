// libFuzzer target: reads battery 0 of a power-supply class built from the input.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "battery/battery.h"
#include "fake_tree.h"

namespace {

const std::string& root() {
  static const std::string path = [] {
    // Under TMPDIR, which fuzz/run.sh points into the build folder and empties.
    const char* const folder = ::getenv("TMPDIR");
    std::string pattern = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                          "/read-battery-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  battery_watch::fuzz::buildTree(data, size, root());
  const auto reading = battery_watch::readBattery(0, root());
  if (!reading && !battery_watch::fuzz::isPromisedFailure(reading.error().text,
                                                          root() + "/class/power_supply")) {
    std::fprintf(stderr, "a failure of no promised form: %s\n", reading.error().text.c_str());
    std::abort();
  }
  return 0;
}
