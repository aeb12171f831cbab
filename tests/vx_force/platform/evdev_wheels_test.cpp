#include "platform/linux/evdev_wheels.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "support/appdata/temp_appdata.hpp"

namespace tolvek {
namespace {

// No input devices exist on the test machines: only the listing around them
// can be checked here.
TEST(EvdevWheels, ListsOnlyEventNodesThatPlayAConstantForce) {
  const auto dir = test::make_temp_dir("evdev");
  std::ofstream(dir / "event0") << "not a device";
  std::ofstream(dir / "mouse0") << "not an event node";
  EvdevWheels wheels(dir);
  auto input = wheels.connect();
  ASSERT_TRUE(input);
  auto listed = input.value()->attached();
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed.value().empty());
  std::filesystem::remove_all(dir);

  EvdevWheels missing(dir / "absent");
  auto nothing = missing.connect().value()->attached();
  EXPECT_FALSE(nothing);
}

}  // namespace
}  // namespace tolvek
