/*
 * Plays a cosine tone for each held MIDI note. `process` splits each block at the timings of its
 * events: it renders the voices up to an event, then applies that event's note-on or note-off, and
 * echoes note events to the MIDI output. The voices live in a fixed array that `start`, `stop` and
 * `render` share. `render` reads the gain parameter and scales the summed voices by it. The
 * factory hands out new instances along with the plug-in's description.
 */
#include "tests/e2e/test_synth.hpp"

#include <cmath>
#include <numbers>

#include "framework/log.hpp"

namespace drovmere::e2e {
namespace {

constexpr std::size_t VOICES = 16;
// With all 16 voices at full velocity the sum can reach 16 × 0.25 = 4.0 before the gain parameter
// scales it.
constexpr float AMPLITUDE = 0.25f;  // per voice at full velocity

class TestParams final : public ParamSet {
 public:
  TestParams() : gain_("Gain", 1.0f, ParamRange::linear(0.0f, 1.0f)) {}
  std::vector<ParamListEntry> param_list() override { return {{"gain", &gain_, ""}}; }
  void save_persisted_fields(PersistedFields&) const override {}
  void load_persisted_fields(const PersistedFields&) override {}
  FloatParam gain_;
};

class TestEditor final : public Editor {};

class TestSynth final : public Plugin {
 public:
  TestSynth() : params_(std::make_shared<TestParams>()) { get_logger("test_synth")->info("created"); }

  std::shared_ptr<ParamSet> params() const override {
    get_logger("test_synth")->info("params");
    return params_;
  }

  std::unique_ptr<Editor> editor(TaskHandle) override {
    get_logger("test_synth")->info("editor");
    return std::make_unique<TestEditor>();
  }

  bool initialize(const AudioLayout& layout, const BufferConfig& config) override {
    sample_rate_ = config.sample_rate;
    get_logger("test_synth")->info("initialize: {} Hz, max block {}, {} outputs", config.sample_rate,
                                   config.max_buffer_size, layout.main_output_channels);
    return true;
  }

  void reset() noexcept override {
    for (auto& v : voices_) v = Voice{};
  }

  void process(AudioBuffer& buffer, ProcessContext& context) noexcept override {
    std::uint32_t cursor = 0;
    for (const MidiEvent& event : context.input) {
      // An event timed past the block is clamped to its end. An event earlier than the cursor
      // renders nothing and takes effect at the cursor.
      const std::uint32_t at = std::min(event.timing, buffer.samples);
      if (at > cursor) {
        render(buffer, cursor, at);
        cursor = at;
      }
      if (event.kind == MidiEventKind::note_on) {
        start(event.number, event.value);
      } else if (event.kind == MidiEventKind::note_off) {
        stop(event.number);
      } else {
        // Events other than note-on and note-off are neither applied nor echoed.
        continue;
      }
      (void)context.output->push(event);
    }
    render(buffer, cursor, buffer.samples);
  }

 private:
  struct Voice {
    bool on = false;
    std::uint8_t note = 0;
    float gain = 0.0f;
    double phase = 0.0;  // cycles
    double step = 0.0;   // cycles per sample
  };

  void start(std::uint8_t note, float velocity) noexcept {
    // Stopping the note first makes a repeated note-on restart a single voice rather than stack a
    // second one. If every voice is on, the note is dropped.
    stop(note);
    for (auto& v : voices_) {
      if (v.on) continue;
      // The step comes from equal temperament around note 69 at 440 Hz. For example, note 81 at
      // 48000 Hz gives 880 / 48000 ≈ 0.0183 cycles per sample.
      v = Voice{true, note, velocity * AMPLITUDE, 0.0, 440.0 * std::pow(2.0, (note - 69) / 12.0) / sample_rate_};
      return;
    }
  }

  void stop(std::uint8_t note) noexcept {
    for (auto& v : voices_) {
      if (v.on && v.note == note) v.on = false;
    }
  }

  void render(AudioBuffer& buffer, std::uint32_t from, std::uint32_t to) noexcept {
    const float gain = params_->gain_.value();
    for (std::uint32_t i = from; i < to; ++i) {
      float sample = 0.0f;
      for (auto& v : voices_) {
        if (!v.on) continue;
        sample += v.gain * static_cast<float>(std::cos(2.0 * std::numbers::pi * v.phase));
        v.phase += v.step;
        // Wrapping keeps the phase in [0, 1), so its precision does not drain away over long
        // notes.
        v.phase -= std::floor(v.phase);
      }
      // Every channel gets the same mono sample.
      for (auto channel : buffer.channels) channel[i] = sample * gain;
    }
  }

  std::shared_ptr<TestParams> params_;
  std::array<Voice, VOICES> voices_{};
  // This default holds until `initialize` supplies the host's rate.
  double sample_rate_ = 48000.0;
};

}  // namespace

PluginFactory test_synth_factory() {
  PluginFactory factory;
  factory.info.name = "Framework Test Synth";
  factory.info.vendor = "Test Bench";
  factory.info.version = "1.0.0";
  factory.info.description = "Cosine tones for held notes";
  factory.info.audio_layouts = {{0, 2}, {0, 1}};
  factory.info.midi_input = true;
  factory.info.midi_output = true;
  factory.create = [] { return std::make_unique<TestSynth>(); };
  return factory;
}

}  // namespace drovmere::e2e
