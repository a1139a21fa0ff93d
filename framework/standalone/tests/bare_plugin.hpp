#pragma once
// A plug-in for the backends' and the runner's tests: no parameters, no
// editor, an initialisation that always succeeds and nothing to reset. A test
// gives it the `process` it needs.

#include <memory>

#include "framework/plugin.hpp"

namespace drovmere {

class BarePlugin : public Plugin {
 public:
  std::shared_ptr<ParamSet> params() const override { return nullptr; }
  std::unique_ptr<Editor> editor(TaskHandle) override { return nullptr; }
  bool initialize(const AudioLayout&, const BufferConfig&) override { return true; }
  void reset() noexcept override {}
};

}  // namespace drovmere
