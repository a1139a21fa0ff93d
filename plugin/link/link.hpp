#pragma once
// The one object through which the editor and the audio side meet.
//
// It holds the patch file name given with --preset, the shared parameter
// set, the writing end of the editor-to-audio message ring (behind the "ring
// lock"), the reading end of the audio-to-editor keys ring (behind the keys
// lock), the current patch (behind the "preset lock") with a generation
// counter that rises whenever it changes, the status block the audio
// thread publishes, and the record of what the program last saw at each
// patch file's path (behind its own lock). The audio thread keeps the other
// two ring ends outside the link and touches only the lock-free parts (ring
// ends, status block).
//
// Lock order: the "preset lock" may be held while the "ring lock" or the
// parameter set's "patch-file lock" is taken, never the other way round; the
// "ring lock" and the "patch-file lock" are never held together; the keys
// lock and the seen files' lock are always taken alone. The per-block
// audio processing takes none of them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "framework/named_mutex.hpp"
#include "plugin/link/link_message.hpp"
#include "plugin/link/link_ring.hpp"
#include "plugin/link/played_key.hpp"
#include "plugin/link/status_block.hpp"
#include "plugin/params/synth_params.hpp"
#include "plugin/preset/patch.hpp"

namespace drovmere {

class Link {
  struct Token {};  // keeps construction to Link::create

 public:
  // What Link::create hands back: the shared link, and the two ring ends the
  // audio side keeps outside it.
  struct Parts {
    std::shared_ptr<Link> link;
    LinkRingReader link_reader;   // editor-to-audio messages; popped by each block
    KeysRingWriter keys_writer;   // played keys towards the editor; pushed by each block
  };

  // Builds both rings, the default patch as the current patch, generation 0
  // and a zeroed status block (position -1). Main thread, before the audio
  // side starts.
  [[nodiscard]] static Parts create(std::shared_ptr<SynthParams> params,
                                    std::optional<std::string> preset_path);

  Link(Token, std::shared_ptr<SynthParams> params, std::optional<std::string> preset_path,
       LinkRingWriter ring_writer, KeysRingReader keys_reader);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // The patch file name from --preset, if it was given.
  [[nodiscard]] const std::optional<std::string>& preset_path() const noexcept { return preset_path_; }
  // The shared host parameter set.
  [[nodiscard]] SynthParams& params() const noexcept { return *params_; }
  [[nodiscard]] const std::shared_ptr<SynthParams>& shared_params() const noexcept { return params_; }

  // Pushes the whole list or nothing, under the "ring lock". False (and one
  // refused batch counted in the status block) when fewer slots are free than
  // messages given. Once the audio side has stopped, nothing is written and
  // every push is taken (see audio_side_stopped). Editor side; stops the
  // program when the lock is poisoned.
  bool push_messages(std::span<const LinkMessage> messages);

  // Whether a batch of `count` messages would fit right now. When it would
  // not, the batch counts as refused (one rejected push), exactly as
  // push_messages counts it, so callers can refuse before doing anything
  // else. Always true once the audio side has stopped. Editor side, under
  // the "ring lock".
  bool room_for_batch(std::size_t count);

  // The audio side has stopped for good (its server went away, or it
  // stopped itself): nobody reads the message ring any more. From now on
  // pushes write nothing and are taken, so a full ring refuses nothing: the
  // editor's edits, loads and saves go on as usual, and a save writes what
  // the editor holds. Any thread; the flag only ever goes on.
  void audio_side_stopped() noexcept { audio_stopped_.store(true, std::memory_order_release); }
  [[nodiscard]] bool audio_side_running() const noexcept { return !audio_stopped_.load(std::memory_order_acquire); }

  // The generation counter: read by anyone; raised by 1 after every change of
  // the current patch and its persisted text. Atomic; never lost, never falls.
  [[nodiscard]] std::uint64_t generation() const noexcept {
    return generation_.load(std::memory_order_acquire);
  }
  void raise_generation() noexcept { generation_.fetch_add(1, std::memory_order_acq_rel); }

  // The audio thread's published state; fields are atomics used directly.
  [[nodiscard]] StatusBlock& status() noexcept { return status_; }
  [[nodiscard]] const StatusBlock& status() const noexcept { return status_; }

  // The current patch, held under the "preset lock" for as long as the
  // access lives.
  class PatchAccess {
   public:
    Patch& operator*() const noexcept { return *patch_; }
    Patch* operator->() const noexcept { return patch_; }

   private:
    friend class Link;
    PatchAccess(NamedMutex::Guard guard, Patch& patch) : guard_(std::move(guard)), patch_(&patch) {}
    NamedMutex::Guard guard_;
    Patch* patch_;
  };
  // Takes the "preset lock"; a poisoned lock stops the program with its name.
  [[nodiscard]] PatchAccess lock_patch();
  // Takes the "preset lock", or gives none when it is poisoned (for callers
  // that keep their state instead, such as the restore of a saved patch).
  [[nodiscard]] std::optional<PatchAccess> try_lock_patch();

  // The reading end of the keys ring, held under the keys lock for as long as
  // the access lives.
  class KeysAccess {
   public:
    KeysRingReader& operator*() const noexcept { return *reader_; }
    KeysRingReader* operator->() const noexcept { return reader_; }

   private:
    friend class Link;
    KeysAccess(NamedMutex::Guard guard, KeysRingReader& reader)
        : guard_(std::move(guard)), reader_(&reader) {}
    NamedMutex::Guard guard_;
    KeysRingReader* reader_;
  };
  // Takes the keys lock, or gives none when it is poisoned (the editor then
  // skips the played keys of that frame). Editor thread.
  [[nodiscard]] std::optional<KeysAccess> try_lock_keys();

  // What the program last saw at each patch file's path, for the saves: the
  // bytes it last loaded from there or saved there, or the error of a load
  // of it that failed since. No record: it has seen nothing there (the path
  // was empty when it looked, or it never looked). A save replaces only what
  // matches the record (see link_operations.hpp). The bytes are kept whole
  // rather than as a hash: a patch file is at most 1 MB, the load holds them
  // anyway, and a comparison of bytes never takes another file for the one
  // seen. Paths count as given, not resolved. Editor side, under the record's
  // own lock; a poisoned lock stops the program.
  struct SeenFile {
    std::string content;                    // the bytes, when the last load or save succeeded
    std::optional<std::string> load_error;  // set instead when the last load failed: its error
  };
  // A load of `path` took these bytes, or a save wrote them.
  void record_content(const std::string& path, std::string bytes);
  // A load of `path` failed with `error` on something that is there.
  void record_failed_load(const std::string& path, const std::string& error);
  // A load found nothing at `path`.
  void record_nothing(const std::string& path);
  // What was last seen at `path`; none when nothing was.
  [[nodiscard]] std::optional<SeenFile> seen_at(const std::string& path);
  // The error of the failed load last seen at `path`, if that is what was seen.
  [[nodiscard]] std::optional<std::string> failed_load(const std::string& path);

 private:
  std::optional<std::string> preset_path_;
  std::shared_ptr<SynthParams> params_;
  NamedMutex ring_lock_{"ring lock"};
  LinkRingWriter ring_writer_;
  NamedMutex keys_lock_{"keys lock"};
  KeysRingReader keys_reader_;
  std::atomic<std::uint64_t> generation_{0};
  NamedMutex preset_lock_{"preset lock"};
  Patch patch_;
  StatusBlock status_;
  std::atomic<bool> audio_stopped_{false};
  NamedMutex seen_lock_{"seen files lock"};
  std::map<std::string, SeenFile> seen_;
};

}  // namespace drovmere
