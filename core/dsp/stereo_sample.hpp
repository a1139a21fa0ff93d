#pragma once
// One left/right sample pair, as the effect units take and return it.

namespace drovmere {

struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
};

}  // namespace drovmere
