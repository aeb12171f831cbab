#include "support/telemetry/engine_image.hpp"

#include "irsdk/irsdk_vars.hpp"

namespace vxtest {
namespace {

struct VarShape {
  vxf::IrsdkType type;
  std::int32_t count;
};

// Shapes in the engine's lookup order.
constexpr std::array<VarShape, vxf::kIrsdkVarCount> kShapes{{
    {vxf::IrsdkType::kFloat, 6},  // SteeringWheelTorque_ST
    {vxf::IrsdkType::kFloat, 1},  // SteeringWheelTorque
    {vxf::IrsdkType::kFloat, 1},  // SteeringWheelMaxForceNm
    {vxf::IrsdkType::kBool, 1},   // SteeringFFBEnabled
    {vxf::IrsdkType::kBool, 1},   // IsOnTrack
    {vxf::IrsdkType::kBool, 1},   // IsInGarage
    {vxf::IrsdkType::kBool, 1},   // IsReplayPlaying
    {vxf::IrsdkType::kInt, 1},    // Lap
    {vxf::IrsdkType::kFloat, 1},  // LapDistPct
    {vxf::IrsdkType::kFloat, 1},  // Speed
    {vxf::IrsdkType::kInt, 1},    // PlayerTrackSurfaceMaterial
    {vxf::IrsdkType::kFloat, 1},  // RPM
    {vxf::IrsdkType::kFloat, 1},  // Throttle
    {vxf::IrsdkType::kFloat, 1},  // Brake
    {vxf::IrsdkType::kBool, 1},   // BrakeABSactive
    {vxf::IrsdkType::kFloat, 1},  // YawRate
    {vxf::IrsdkType::kFloat, 1},  // LatAccel
    {vxf::IrsdkType::kFloat, 1},  // SteeringWheelAngle
    {vxf::IrsdkType::kFloat, 1},  // VelocityX
    {vxf::IrsdkType::kFloat, 1},  // VelocityY
    {vxf::IrsdkType::kFloat, 6},  // LFshockVel_ST
    {vxf::IrsdkType::kFloat, 6},  // RFshockVel_ST
    {vxf::IrsdkType::kFloat, 6},  // LatAccel_ST
    {vxf::IrsdkType::kFloat, 6},  // LongAccel_ST
    {vxf::IrsdkType::kFloat, 1},  // LongAccel
    {vxf::IrsdkType::kFloat, 1},  // VertAccel
    {vxf::IrsdkType::kInt, 1},    // Gear
    {vxf::IrsdkType::kFloat, 1},  // Clutch
    {vxf::IrsdkType::kFloat, 1},  // LFshockDefl
    {vxf::IrsdkType::kFloat, 1},  // RFshockDefl
    {vxf::IrsdkType::kFloat, 1},  // LRshockDefl
    {vxf::IrsdkType::kFloat, 1},  // RRshockDefl
}};

}  // namespace

TelemetryImage make_engine_image(ImageOptions options) {
  TelemetryImage image(options);
  for (std::uint64_t i = 0; i < vxf::kIrsdkVarCount; ++i) {
    image.add_var(vxf::kIrsdkVarSlots[i].name, kShapes[i].type, kShapes[i].count);
  }
  return image;
}

}  // namespace vxtest
