/*
 * Tests TelemetryReader against in-memory images. ImageObjects serves a byte vector as the shared
 * memory, and speed_image stores a distinct Speed in each buffer, so the snapshot shows which
 * buffer was copied. Cases then use put_i32 to overwrite header fields and build broken layouts. A
 * parameterised suite checks the outcome of a single read for each layout. The fixture follows one
 * reader across several reads to check re-reads, kept snapshots, re-resolution after layout
 * changes, reconnect pacing and arrival-time stamps.
 */
#include "vx_force/iracing/telemetry_reader.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "support/simulator/image_objects.hpp"
#include "support/telemetry/engine_image.hpp"

namespace tolvek::vx {
namespace {

namespace h = vxf::irsdk_header_field;
using vxtest::ImageObjects;
using vxtest::TelemetryImage;

// memcpy allows offsets that are not aligned, and it writes host byte order. There is no bounds
// check, so offset + 4 must lie within memory.
void put_i32(std::vector<std::uint8_t>& memory, std::uint64_t offset, std::int32_t value) {
  std::memcpy(memory.data() + offset, &value, sizeof value);
}

std::int32_t get_i32(const std::vector<std::uint8_t>& memory, std::uint64_t offset) {
  return vxf::read_i32_le(memory, offset).value();
}

// The buffer descriptors start at kVarBuf and are each kIrsdkVarBufSize bytes wide. For example,
// descriptor(2, kVarBufTickCount) is the tick count of the third buffer.
std::uint64_t descriptor(std::uint64_t buffer, std::uint64_t field) {
  return h::kVarBuf + buffer * vxf::kIrsdkVarBufSize + field;
}

// The engine's 32 variables; each buffer's Speed tells which buffer was read.
TelemetryImage speed_image(vxtest::ImageOptions options = {}) {
  TelemetryImage image = vxtest::make_engine_image(options);
  // At most four descriptors are filled. Buffer b gets Speed 10 + b, so reading buffer 2 yields
  // 12.
  for (std::uint64_t b = 0; b < static_cast<std::uint64_t>(std::min(options.num_buf, 4)); ++b) {
    image.set_value_in(b, "Speed", 10.0 + static_cast<double>(b));
  }
  return image;
}

struct ReadCase {
  std::string name;
  vxtest::ImageOptions options;
  std::function<void(TelemetryImage&)> build;
  std::function<void(std::vector<std::uint8_t>&)> edit;
  bool torn = false;  // buffer 2 is rewritten with tick 4 while it is copied
  ReadOutcome outcome;
  std::optional<std::uint32_t> tick;  // absent: no snapshot
  // The Speed expected in the snapshot, which identifies the buffer that was copied.
  float speed = 0.0F;
};

// These no-op hooks are for cases that change neither the image nor its bytes.
void nothing(TelemetryImage&) {}
void untouched(std::vector<std::uint8_t>&) {}

class ReadStepCases : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadStepCases, ReadsOnlyAWholeNewestBufferOfAUsableHeader) {
  const ReadCase& c = GetParam();
  TelemetryImage image = speed_image(c.options);
  c.build(image);
  std::vector<std::uint8_t> memory = image.memory();
  c.edit(memory);
  ImageObjects objects;
  objects.set_memory(memory);
  if (c.torn) {
    // The hook below fires on each copy from the view. When the copy starts at buffer 2's data, it
    // rewrites that buffer's tick to 4, so the check after the copy sees a change.
    const auto buffer_at = static_cast<std::uint64_t>(get_i32(memory, descriptor(2, h::kVarBufBufOffset)));
    objects.on_copy([&objects, buffer_at](std::uint64_t offset, std::uint64_t) {
      if (offset == buffer_at) put_i32(objects.memory(), descriptor(2, h::kVarBufTickCount), 4);
    });
  }

  TelemetryReader reader(objects, "Local\\Telemetry");
  vxf::FeedStats feed;
  EXPECT_EQ(reader.read(0.0, feed, nullptr), c.outcome);
  ASSERT_EQ(reader.snapshot().has_value(), c.tick.has_value());
  // feed.ticks counts only reads that produced a snapshot.
  EXPECT_EQ(feed.ticks, c.tick ? 1U : 0U);
  if (c.tick) {
    EXPECT_EQ(reader.snapshot()->tick_count, *c.tick);
    EXPECT_EQ(reader.snapshot()->speed.value, c.speed);
    // 60 is the tick rate set by the default image options.
    EXPECT_EQ(reader.snapshot()->tick_rate, 60.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TelemetryReader, ReadStepCases,
    testing::Values(
        ReadCase{"NewestOfThree", {}, nothing, untouched, false, ReadOutcome::kNewTick, 3, 12.0F},
        ReadCase{"TieGoesToTheLaterBuffer",
                 {},
                 [](TelemetryImage& i) {
                   // Buffers 0 and 1 tie at tick 7. The later buffer wins, so Speed is 11, not 10.
                   i.set_tick(0, 7);
                   i.set_tick(1, 7);
                   i.set_tick(2, 5);
                 },
                 untouched,
                 false,
                 ReadOutcome::kNewTick,
                 7,
                 11.0F},
        // A fifth descriptor would overlap the variable headers, whose name
        // bytes read as a huge tick count.
        ReadCase{"MoreThanFourBuffersUsesTheFirstFour",
                 {.num_buf = 4},
                 nothing,
                 [](auto& m) { put_i32(m, h::kNumBuf, 6); },
                 false,
                 ReadOutcome::kNewTick,
                 4,
                 13.0F},
        ReadCase{"NoBuffer",
                 {},
                 nothing,
                 [](auto& m) { put_i32(m, h::kNumBuf, 0); },
                 false,
                 ReadOutcome::kNoBuffer,
                 std::nullopt},
        ReadCase{
            "StatusBitClear", {.status = 2}, nothing, untouched, false, ReadOutcome::kRefused, std::nullopt},
        ReadCase{"NegativeBufLen",
                 {},
                 nothing,
                 [](auto& m) { put_i32(m, h::kBufLen, -1); },
                 false,
                 ReadOutcome::kRefused,
                 std::nullopt},
        ReadCase{"ViewShorterThanTheHeader",
                 {},
                 nothing,
                 [](auto& m) { m.resize(100); },
                 false,
                 ReadOutcome::kRefused,
                 std::nullopt},
        ReadCase{"HeadersPastTheEnd",
                 {},
                 nothing,
                 [](auto& m) { put_i32(m, h::kVarHeaderOffset, static_cast<std::int32_t>(m.size() - 100)); },
                 false,
                 ReadOutcome::kHeadersUnfit,
                 std::nullopt},
        // numVars x 144 wraps to 32 bytes in 32-bit arithmetic.
        ReadCase{"HeaderLengthBeyond32Bits",
                 {},
                 nothing,
                 [](auto& m) { put_i32(m, h::kNumVars, 29826162); },
                 false,
                 ReadOutcome::kHeadersUnfit,
                 std::nullopt},
        ReadCase{"NewestBufferPastTheEnd",
                 {},
                 nothing,
                 [](auto& m) {
                   // Ten bytes before the end cannot hold a 1024-byte buffer.
                   put_i32(m, descriptor(2, h::kVarBufBufOffset), static_cast<std::int32_t>(m.size() - 10));
                 },
                 false,
                 ReadOutcome::kBufferUnfit,
                 std::nullopt},
        ReadCase{"NewestBufferEndBeyond32Bits",
                 {},
                 nothing,
                 [](auto& m) { put_i32(m, descriptor(2, h::kVarBufBufOffset), 0x7FFFFF00); },
                 false,
                 ReadOutcome::kBufferUnfit,
                 std::nullopt},
        ReadCase{"TickChangedDuringTheCopy", {}, nothing, untouched, true, ReadOutcome::kTorn, std::nullopt}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Each publish re-renders the whole view from image. Any put_i32 edit must therefore come after
// the last publish, or it is lost.
class TelemetryReaderTest : public testing::Test {
 protected:
  // Room behind the image, where the variable headers can move to.
  static constexpr std::size_t kRoom = 8192;

  void SetUp() override { objects.set_memory(padded()); }

  // The zeros appended after the image give room to move the variable headers, at offset
  // memory.size() - kRoom.
  std::vector<std::uint8_t> padded() const {
    std::vector<std::uint8_t> memory = image.memory();
    memory.resize(memory.size() + kRoom);
    return memory;
  }

  // Writes the next tick into `buffer` with the given Speed.
  void publish(std::uint64_t buffer, std::int32_t tick, float speed) {
    image.set_tick(buffer, tick);
    image.set_value_in(buffer, "Speed", speed);
    objects.set_memory(padded());
  }

  TelemetryImage image = speed_image();
  ImageObjects objects;
  TelemetryReader reader{objects, "Local\\Telemetry"};
  vxf::FeedStats feed;
};

// A re-read of the same tick leaves tick_read_ms at 0, the time of the first read. Only a new tick
// moves it, here to 2.0.
TEST_F(TelemetryReaderTest, ATickIsReadOnceAndTheNextOneWhenItComes) {
  EXPECT_EQ(reader.read(0.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(reader.read(1.0, feed, nullptr), ReadOutcome::kAlreadyRead);
  EXPECT_EQ(reader.tick_read_ms(), 0.0);
  publish(0, 4, 20.0F);
  EXPECT_EQ(reader.read(2.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(reader.snapshot()->tick_count, 4U);
  EXPECT_EQ(reader.snapshot()->speed.value, 20.0F);
  EXPECT_EQ(reader.tick_read_ms(), 2.0);
  EXPECT_EQ(feed.ticks, 2U);
}

TEST_F(TelemetryReaderTest, AFailedReadKeepsThePreviousSnapshot) {
  ASSERT_EQ(reader.read(0.0, feed, nullptr), ReadOutcome::kNewTick);
  // The next tick's buffer lies outside the view: never the old bytes under the new count.
  publish(0, 4, 20.0F);
  put_i32(objects.memory(), descriptor(0, h::kVarBufBufOffset),
          static_cast<std::int32_t>(objects.memory().size() - 100));
  EXPECT_EQ(reader.read(1.0, feed, nullptr), ReadOutcome::kBufferUnfit);
  ASSERT_TRUE(reader.snapshot());
  // The failed read keeps tick 3 and its read time.
  EXPECT_EQ(reader.snapshot()->tick_count, 3U);
  EXPECT_EQ(reader.tick_read_ms(), 0.0);
}

TEST_F(TelemetryReaderTest, LayoutChangesResolveTheVariablesAgain) {
  ASSERT_EQ(reader.read(0.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(reader.copy().size(), 1024U);

  // A shorter buffer length alone, headers in place, rebuilds the cache and the copy.
  publish(0, 4, 20.0F);
  put_i32(objects.memory(), h::kBufLen, 512);
  ASSERT_EQ(reader.read(1.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(reader.var_cache().buf_len, 512);
  EXPECT_EQ(reader.copy().size(), 512U);
  EXPECT_EQ(reader.snapshot()->speed.value, 20.0F);

  // The variable headers move behind the image, and there Speed points at
  // RPM's place: only a new resolution reads 5000.
  image.set_value("RPM", 5000.0);
  // This publish restores bufLen to 1024 in the view, which is why the copy is 1024 bytes again at
  // the end.
  publish(1, 5, 21.0F);
  std::vector<std::uint8_t>& memory = objects.memory();
  const std::vector<std::uint8_t> block = image.var_header_block();
  const std::uint64_t moved_at = memory.size() - kRoom;
  std::copy(block.begin(), block.end(), memory.begin() + static_cast<std::ptrdiff_t>(moved_at));
  put_i32(memory, h::kVarHeaderOffset, static_cast<std::int32_t>(moved_at));
  const vxf::VarRef rpm = vxf::find_var(block, image.num_vars(), "RPM");
  for (std::uint64_t j = 0; j < image.num_vars(); ++j) {
    const std::uint64_t at = moved_at + j * vxf::kIrsdkVarHeaderSize;
    // The name field is read up to its terminating zero byte.
    if (std::string(reinterpret_cast<const char*>(memory.data() + at + vxf::irsdk_var_field::kName)) ==
        "Speed") {
      // Only Speed's offset changes. A reader that kept its old resolution would still read 21,
      // not RPM's 5000.
      put_i32(memory, at + vxf::irsdk_var_field::kOffset, static_cast<std::int32_t>(rpm.offset));
    }
  }
  ASSERT_EQ(reader.read(2.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(reader.snapshot()->speed.value, 5000.0F);
  EXPECT_EQ(reader.var_cache().var_header_offset, static_cast<std::int32_t>(moved_at));
  EXPECT_EQ(reader.copy().size(), 1024U);
}

// A bufLen past the view's end (up to 2 GiB from a broken header) is never
// copied, so no copy of it is made; the buffer is unfit as any other.
TEST_F(TelemetryReaderTest, NoCopyIsMadeForABufferLongerThanTheView) {
  // The oversized length is recorded in the cache, but the copy buffer never grows past the view's
  // size.
  ASSERT_EQ(reader.read(0.0, feed, nullptr), ReadOutcome::kNewTick);
  publish(0, 4, 20.0F);
  const std::uint64_t view = objects.memory().size();
  put_i32(objects.memory(), h::kBufLen, static_cast<std::int32_t>(view + 1));
  EXPECT_EQ(reader.read(1.0, feed, nullptr), ReadOutcome::kBufferUnfit);
  EXPECT_EQ(reader.var_cache().buf_len, static_cast<std::int32_t>(view + 1));
  EXPECT_LE(reader.copy().capacity(), view);
  EXPECT_EQ(reader.snapshot()->tick_count, 3U);

  // No publish is needed, because tick 4 was never read. Restoring bufLen alone gives kNewTick
  // with Speed 20.
  put_i32(objects.memory(), h::kBufLen, 1024);
  ASSERT_EQ(reader.read(2.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(reader.copy().size(), 1024U);
  EXPECT_EQ(reader.snapshot()->speed.value, 20.0F);
}

TEST_F(TelemetryReaderTest, ADisconnectedSimulatorDropsTheSnapshotButKeepsTheMapping) {
  ASSERT_EQ(reader.read(0.0, feed, nullptr), ReadOutcome::kNewTick);
  // Status 0 refuses the read and drops the snapshot. Status 1 reads again without a second open.
  put_i32(objects.memory(), h::kStatus, 0);
  EXPECT_EQ(reader.read(1.0, feed, nullptr), ReadOutcome::kRefused);
  EXPECT_FALSE(reader.snapshot());
  EXPECT_TRUE(reader.mapping().mapped());
  put_i32(objects.memory(), h::kStatus, 1);
  EXPECT_EQ(reader.read(2.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(objects.opens(), 1);
}

TEST_F(TelemetryReaderTest, AMissingSimulatorIsLookedForOncePerSecond) {
  // The open fails at 0 ms. At 999 and 999.5 ms no new open is tried, even after memory appears.
  // At 1000 ms, one second after the last attempt, the reader opens again.
  objects.set_memory(std::nullopt);
  EXPECT_EQ(reader.read(0.0, feed, nullptr), ReadOutcome::kNotMapped);
  EXPECT_EQ(reader.read(999.0, feed, nullptr), ReadOutcome::kNotMapped);
  EXPECT_EQ(objects.opens(), 1);
  objects.set_memory(padded());
  EXPECT_EQ(reader.read(999.5, feed, nullptr), ReadOutcome::kNotMapped);
  EXPECT_EQ(reader.read(1000.0, feed, nullptr), ReadOutcome::kNewTick);
  EXPECT_EQ(objects.opens(), 2);
}

TEST_F(TelemetryReaderTest, OnlyAStampOfTheTickReadGivesItsArrivalTime) {
  struct StampCase {
    TickStamp stamp;
    std::uint64_t latencies;
  };
  // A stamp is {has_data, tick, time_ms}. Latency is recorded only when the stamp has data and its
  // tick equals the tick read, which is 3.
  for (const StampCase& c :
       {StampCase{{true, 3, 5.0}, 1}, StampCase{{true, 2, 5.0}, 0}, StampCase{{false, 3, 5.0}, 0}}) {
    TelemetryReader fresh(objects, "Local\\Telemetry");
    vxf::FeedStats stats;
    Guarded<TickStamp> stamp(c.stamp);
    ASSERT_EQ(fresh.read(8.0, stats, &stamp), ReadOutcome::kNewTick);
    EXPECT_EQ(stats.latency.count, c.latencies) << "stamp tick " << c.stamp.tick;
    if (c.latencies == 1) {
      // The latency is the read time minus the stamp time: 8.0 - 5.0 = 3.0.
      EXPECT_EQ(stats.latency.mean, 3.0);
    }
  }
}

}  // namespace
}  // namespace tolvek::vx
