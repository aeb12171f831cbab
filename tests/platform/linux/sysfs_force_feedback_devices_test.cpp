#include "platform/linux/sysfs_force_feedback_devices.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace tolvek {
namespace {

namespace fs = std::filesystem;

class SysfsForceFeedback : public ::testing::Test {
 protected:
  void SetUp() override {
    // Random so that parallel runs of the same test never share a tree.
    root_ = fs::temp_directory_path() / ("ffb-" + std::to_string(std::random_device{}()));
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void add(const std::string& handler, const std::string& ff_mask, const std::string& vendor,
           const std::string& product) {
    const fs::path device = root_ / handler / "device";
    fs::create_directories(device / "capabilities");
    fs::create_directories(device / "id");
    std::ofstream(device / "capabilities" / "ff") << ff_mask << "\n";
    std::ofstream(device / "id" / "vendor") << vendor << "\n";
    std::ofstream(device / "id" / "product") << product << "\n";
  }

  fs::path root_;
};

TEST_F(SysfsForceFeedback, ListsDevicesWithAForceFeedbackMaskOnceAndSkipsVanishedOnes) {
  add("event3", "107030000 0", "046d", "c24f");  // a wheel
  add("js0", "107030000 0", "046d", "c24f");     // the same wheel's joystick handler
  add("event4", "0", "16c0", "05e1");            // a button box
  // Unplugged while the list is walked: its entry points nowhere any more.
  fs::create_directories(root_ / "event5");
  fs::create_symlink(root_ / "gone", root_ / "event5" / "device");
  fs::create_symlink(root_ / "gone", root_ / "event6");
  const auto list = SysfsForceFeedbackDevices(root_).attached();
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_EQ(list.value(), std::vector<ForceFeedbackId>{pack_usb_ids(0x046d, 0xc24f)});
}

TEST_F(SysfsForceFeedback, NoInputClassMeansNoControllers) {
  const auto list = SysfsForceFeedbackDevices(root_ / "missing").attached();
  ASSERT_TRUE(list.ok()) << list.error();
  EXPECT_TRUE(list.value().empty());
}

}  // namespace
}  // namespace tolvek
