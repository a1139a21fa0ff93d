#pragma once
// The editor object the plug-in hands the runner.
//
// Until the editor window exists it is the least it can be: it keeps the
// shared parameter set and the link alive for the run and holds nothing
// else. The runner keeps it on the main thread and destroys it there.

#include <memory>
#include <utility>

#include "framework/plugin.hpp"
#include "plugin/link/link.hpp"
#include "plugin/params/synth_params.hpp"

namespace drovmere {

class EditorHandle final : public Editor {
 public:
  // Main thread. Takes one reference to each shared object.
  EditorHandle(std::shared_ptr<SynthParams> params, std::shared_ptr<Link> link) noexcept
      : params_(std::move(params)), link_(std::move(link)) {}

  [[nodiscard]] const std::shared_ptr<SynthParams>& params() const noexcept { return params_; }
  [[nodiscard]] const std::shared_ptr<Link>& link() const noexcept { return link_; }

 private:
  std::shared_ptr<SynthParams> params_;
  std::shared_ptr<Link> link_;
};

}  // namespace drovmere
