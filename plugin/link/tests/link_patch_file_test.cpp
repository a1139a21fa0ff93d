// Saving and loading patch files through the link: every refusal leaves the
// parameters, the shared patch, the persisted text and the generation as they
// were; a failed save leaves the old file intact.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plugin/link/link_operations.hpp"
#include "plugin/link/patch_file_io.hpp"
#include "plugin/link/tests/support/link_test_support.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "plugin/preset/quantised_values.hpp"

namespace drovmere {
namespace {

namespace fs = std::filesystem;
using link_test::drain;
using link_test::persisted_text;
using link_test::RecordingSetter;

using link_test::CUTOFF;
constexpr std::size_t RES = 1;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class PatchFiles : public link_test::LinkFixture {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "drovmere-link-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  // The files of the folder, so stray temporary files show up.
  std::vector<std::string> folder_entries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path folder;
};

// A valid patch document padded with trailing blanks to exactly `size` bytes.
std::string patch_text_of_size(std::size_t size) {
  std::string text = write_patch_json(Patch());
  text.resize(size, ' ');
  return text;
}

TEST_F(PatchFiles, RefusedLoadsChangeNothing) {
  struct Case {
    std::string name;
    std::string file;                             // created by `make`, under the folder
    std::function<void(const fs::path&)> make;    // empty: nothing is created
    std::string error;                            // empty: only the prefix below is checked
    std::string error_prefix;
  };
  const std::vector<Case> cases = {
      {"missing file", "absent.json", {}, "No such file or directory (os error 2)", ""},
      {"missing folder", "absent/patch.json", {}, "No such file or directory (os error 2)", ""},
      {"one byte over the limit",
       "big.json",
       [](const fs::path& p) { write_file(p, patch_text_of_size(1'000'001)); },
       "the file is over 1 MB",
       ""},
      {"far over the limit",
       "huge.json",
       [](const fs::path& p) { write_file(p, std::string(5'000'000, ' ')); },
       "the file is over 1 MB",
       ""},
      {"not UTF-8",
       "latin1.json",
       [](const fs::path& p) { write_file(p, "{\"format\": \"drovmere-patch\", \"name\": \"Caf\xE9\"}"); },
       "stream did not contain valid UTF-8",
       ""},
      {"a FIFO", "fifo.json", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "the file isn't a regular file", ""},
      {"a folder", "folder.json", [](const fs::path& p) { fs::create_directory(p); },
       "the file isn't a regular file", ""},
      {"not a patch", "other.json", [](const fs::path& p) { write_file(p, "{}"); },
       "it isn't a Drovmere patch (no \"format\": \"drovmere-patch\")", ""},
      {"not complete JSON", "broken.json",
       [](const fs::path& p) { write_file(p, "{\"format\": \"drovmere-patch\""); }, "",
       "it isn't a complete JSON file ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder / c.file;
    if (c.make) c.make(path);
    RecordingSetter setter(*params);
    const Observed before = observe();

    const LoadResult result = load_patch_file(link, path.string(), setter);

    ASSERT_FALSE(result.ok());
    if (!c.error.empty()) {
      EXPECT_EQ(*result.error, c.error);
    }
    if (!c.error_prefix.empty()) {
      EXPECT_EQ(result.error->rfind(c.error_prefix, 0), 0u) << *result.error;
    }
    EXPECT_TRUE(result.warnings.empty());
    EXPECT_TRUE(setter.calls.empty());
    expect_unchanged(before);
    EXPECT_TRUE(drain(parts.link_reader).empty());
  }
}

TEST_F(PatchFiles, DeviceFilesAreRefusedWithoutBeingRead) {
  // /dev/zero would never end and /dev/null is empty: neither is a patch file.
  for (const std::string device : {"/dev/zero", "/dev/null"}) {
    SCOPED_TRACE(device);
    RecordingSetter setter(*params);
    const Observed before = observe();
    const LoadResult result = load_patch_file(link, device, setter);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(*result.error, "the file isn't a regular file");
    expect_unchanged(before);
  }
}

TEST_F(PatchFiles, LoadIntoAFullRingChangesNothing) {
  const fs::path path = folder / "edited.json";
  Patch edited;
  edited.name = "Edited";
  edited.values[CUTOFF] = 900.0f;
  edited.sequence->tempo = 99000;
  write_file(path, write_patch_json(edited));
  link_test::fill_ring_leaving(link, 9);
  RecordingSetter setter(*params);
  const Observed before = observe();

  const LoadResult result = load_patch_file(link, path.string(), setter);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(*result.error, "the audio thread's queue is full; try again");
  EXPECT_TRUE(setter.calls.empty());
  expect_unchanged(before);
  EXPECT_EQ(link.lock_patch()->sequence->tempo, default_sequence().tempo);
  EXPECT_EQ(link.status().rejected_pushes.load(), 1u);
  EXPECT_EQ(drain(parts.link_reader).size(), LINK_RING_SLOTS - 9);
}

TEST_F(PatchFiles, SavedPatchLoadsBackAsTheSamePatch) {
  // Shape a sound on the host side and a sequence in the shared patch.
  params->row_param(CUTOFF).set_plain(1234.567f);
  params->row_param(RES).set_plain(2.5f);
  params->sequencer().set_plain(1.0f);
  params->midi_in_mode().set_plain(2.0f);
  link.lock_patch()->name = "Round trip \"quoted\"";
  link.lock_patch()->sequence->patterns[2].steps[9].note_count = 1;
  link.lock_patch()->sequence->patterns[2].steps[9].notes[0].pitch = 50;
  link.lock_patch()->sequence->tempo = 128500;
  const fs::path path = folder / "round.json";

  const SaveResult saved = save_patch_file(link, path.string());

  ASSERT_TRUE(saved.ok()) << *saved.error;
  const Patch saved_patch = link.lock_patch()->clone();
  EXPECT_EQ(saved_patch.values[CUTOFF], 1234.6f) << "saves the host's rounded value";
  EXPECT_EQ(saved_patch.sequencer, 1);
  EXPECT_EQ(saved_patch.midi_in_mode, 2);
  EXPECT_EQ(read_file(path), write_patch_json(saved_patch));
  EXPECT_EQ(persisted_text(*params), read_file(path));
  EXPECT_EQ(link.generation(), 1u);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"round.json"});

  // Move everything away, then load the file back.
  params->row_param(CUTOFF).set_plain(500.0f);
  params->row_param(RES).set_plain(1.0f);
  params->sequencer().set_plain(0.0f);
  params->midi_in_mode().set_plain(0.0f);
  *link.lock_patch() = Patch();
  ImmediateParamSetter setter;

  const LoadResult loaded = load_patch_file(link, path.string(), setter);

  ASSERT_TRUE(loaded.ok()) << *loaded.error;
  EXPECT_TRUE(loaded.warnings.empty());
  {
    auto patch = link.lock_patch();
    EXPECT_EQ(patch->name, saved_patch.name);
    EXPECT_EQ(patch->values, saved_patch.values);
    EXPECT_TRUE(sequence_eq(*patch->sequence, *saved_patch.sequence));
    EXPECT_EQ(patch->sequencer, 1);
    EXPECT_EQ(patch->midi_in_mode, 2);
  }
  // Skewed parameters travel by normalised position: compare at display precision.
  EXPECT_EQ(quantised_values(*params)[CUTOFF], 1234.6f);
  EXPECT_EQ(quantised_values(*params)[RES], 2.5f);
  EXPECT_TRUE(params->sequencer_on());
  EXPECT_EQ(params->midi_in_mode_value(), MidiInMode::ignore);
  EXPECT_EQ(persisted_text(*params), read_file(path));
  EXPECT_EQ(link.generation(), 2u);
  EXPECT_EQ(drain(parts.link_reader).size(), 10u);
}

TEST_F(PatchFiles, LoadKeepsTheFileValuesAndReturnsTheReadersWarnings) {
  const fs::path path = folder / "warn.json";
  write_file(path,
             "{\"format\": \"drovmere-patch\", \"values\": {\"cutoff\": 1234.567, \"res\": 30000}}");
  ImmediateParamSetter setter;

  const LoadResult result = load_patch_file(link, path.string(), setter);

  ASSERT_TRUE(result.ok()) << *result.error;
  EXPECT_EQ(result.warnings,
            std::vector<std::string>{"Ring was 30000, outside its range, so it's now 16."});
  auto patch = link.lock_patch();
  EXPECT_EQ(patch->values[CUTOFF], 1234.567f) << "the file's own value, not rounded";
  EXPECT_EQ(patch->values[RES], PARAM_SPECS[RES].max);
  EXPECT_EQ(persisted_text(*params), write_patch_json(*patch));
}

TEST_F(PatchFiles, FileOfExactlyTheLimitLoads) {
  const fs::path path = folder / "limit.json";
  write_file(path, patch_text_of_size(1'000'000));
  ImmediateParamSetter setter;
  const LoadResult result = load_patch_file(link, path.string(), setter);
  EXPECT_TRUE(result.ok()) << *result.error;
}

// Makes writes beyond `bytes` fail with "File too large" for as long as it
// lives (the signal that would otherwise end the process is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int);
};

TEST_F(PatchFiles, FailedSaveLeavesTheOldFileAndEverythingElseIntact) {
  struct Case {
    std::string name;
    std::string target;   // under the folder
    rlim_t size_limit;    // largest file the process may write; 0 for no limit
    std::string error;
  };
  // A patch the link has loaded, so that a save may replace it.
  const std::string old_content = write_patch_json(Patch());
  write_file(folder / "plain.txt", "a regular file");
  fs::create_directory(folder / "a folder");
  write_file(folder / "old.json", old_content);
  ImmediateParamSetter setter;
  ASSERT_TRUE(load_patch_file(link, (folder / "old.json").string(), setter).ok());
  const std::vector<Case> cases = {
      {"parent is a regular file", "plain.txt/patch.json", 0, "Not a directory (os error 20)"},
      {"target is a folder", "a folder", 0, NOT_A_REGULAR_FILE_TEXT},
      // The patch text is several kilobytes; the write stops after 512 bytes.
      {"disk refuses the write part way", "old.json", 512, "File too large (os error 27)"},
  };
  params->row_param(CUTOFF).set_plain(1234.5f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto entries_before = folder_entries();
    const Observed before = observe();

    SaveResult result;
    {
      std::optional<FileSizeLimit> limit;
      if (c.size_limit != 0) limit.emplace(c.size_limit);
      result = save_patch_file(link, (folder / c.target).string());
    }

    ASSERT_FALSE(result.ok());
    EXPECT_EQ(*result.error, c.error);
    expect_unchanged(before);
    EXPECT_EQ(folder_entries(), entries_before) << "a temporary file was left behind";
    EXPECT_EQ(read_file(folder / "old.json"), old_content);
    EXPECT_TRUE(fs::is_directory(folder / "a folder"));
  }
}

TEST_F(PatchFiles, SaveReplacesTheFileALinkNamesAndKeepsItsPermissions) {
  const fs::path real = folder / "real.json";
  const fs::path alias = folder / "alias.json";
  write_file(real, write_patch_json(Patch()));
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  fs::create_symlink(real, alias);
  ImmediateParamSetter setter;
  ASSERT_TRUE(load_patch_file(link, alias.string(), setter).ok()) << "a save replaces only what was loaded";

  const SaveResult result = save_patch_file(link, alias.string());

  ASSERT_TRUE(result.ok()) << *result.error;
  EXPECT_TRUE(fs::is_symlink(alias));
  EXPECT_EQ(read_file(real), persisted_text(*params));
  struct stat info {};
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A target that exists and is not a regular file is refused before anything
// is written: a FIFO stays a FIFO, and a link to /dev/null (which root could
// otherwise replace) leaves the device alone.
TEST_F(PatchFiles, SaveRefusesTargetsThatAreNotRegularFiles) {
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/dev/null", folder / "to-null");
  fs::create_symlink(folder / "fifo", folder / "to-fifo");
  struct stat null_before {};
  ASSERT_EQ(::stat("/dev/null", &null_before), 0);
  params->row_param(CUTOFF).set_plain(1234.5f);
  for (const char* target : {"fifo", "to-null", "to-fifo"}) {
    SCOPED_TRACE(target);
    const auto entries_before = folder_entries();
    const Observed before = observe();
    const SaveResult result = save_patch_file(link, (folder / target).string());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(*result.error, NOT_A_REGULAR_FILE_TEXT);
    expect_unchanged(before);
    EXPECT_EQ(folder_entries(), entries_before);
  }
  EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
  struct stat null_after {};
  ASSERT_EQ(::stat("/dev/null", &null_after), 0);
  EXPECT_TRUE(S_ISCHR(null_after.st_mode));
  EXPECT_EQ(null_after.st_rdev, null_before.st_rdev);
}

// What the start-up note says of a link that leads to no file: a save
// replaces the link itself with a regular file, and makes no file where the
// link pointed.
TEST_F(PatchFiles, SaveReplacesALinkThatLeadsNowhereWithARegularFile) {
  fs::create_symlink("gone.json", folder / "dangling.json");
  fs::create_symlink("loop.json", folder / "loop.json");
  for (const char* name : {"dangling.json", "loop.json"}) {
    SCOPED_TRACE(name);
    const fs::path file = folder / name;
    const SaveResult result = save_patch_file(link, file.string());
    ASSERT_TRUE(result.ok()) << *result.error;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(read_file(file), persisted_text(*params));
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "gone.json")));
}

// What a load leaves in the link's record of what was last seen at the
// path, which the saves follow: the bytes it took; nothing, when nothing is
// there; the error of any other failure; and, when the audio side had no
// room for the patch, what was there before (the load took nothing).
TEST_F(PatchFiles, ALoadRecordsWhatItFoundAndARefusedOneNothing) {
  const fs::path file = folder / "seen.json";
  const std::string first = write_patch_json(Patch());
  Patch other;
  other.name = "Other";
  const std::string second = write_patch_json(other);
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: nothing at the path
    std::size_t free_slots;              // the ring's room for the load
    bool loads;
    std::optional<Link::SeenFile> seen;  // the record after the load
  };
  const std::vector<Case> cases = {
      {"a patch", first, LINK_RING_SLOTS, true, Link::SeenFile{first, std::nullopt}},
      {"another patch, no room for it", second, 9, false, Link::SeenFile{first, std::nullopt}},
      {"not a patch", "{}", LINK_RING_SLOTS, false,
       Link::SeenFile{"", "it isn't a Drovmere patch (no \"format\": \"drovmere-patch\")"}},
      {"a patch, no room for it", first, 9, false,
       Link::SeenFile{"", "it isn't a Drovmere patch (no \"format\": \"drovmere-patch\")"}},
      {"nothing there", std::nullopt, LINK_RING_SLOTS, false, std::nullopt},
      {"another patch", second, LINK_RING_SLOTS, true, Link::SeenFile{second, std::nullopt}},
  };
  ImmediateParamSetter setter;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    if (c.content) write_file(file, *c.content);
    drain(parts.link_reader);
    if (c.free_slots < LINK_RING_SLOTS) link_test::fill_ring_leaving(link, c.free_slots);
    EXPECT_EQ(load_patch_file(link, file.string(), setter).ok(), c.loads);
    const std::optional<Link::SeenFile> seen = link.seen_at(file.string());
    ASSERT_EQ(seen.has_value(), c.seen.has_value());
    if (seen) {
      EXPECT_EQ(seen->content, c.seen->content);
      EXPECT_EQ(seen->load_error, c.seen->load_error);
    }
  }
}

// The save looks at the path once more just before its new file takes the
// target's place: another program that writes the file while the save
// writes and flushes its own keeps its file, and no new file is left.
TEST_F(PatchFiles, TheLastLookBeforeTheRenameKeepsAFileWrittenDuringTheSave) {
  const fs::path file = folder / "mine.json";
  ASSERT_TRUE(save_patch_file(link, file.string()).ok());
  const std::string ours = read_file(file);
  const std::string theirs = "{\"format\": \"drovmere-patch\", \"name\": \"Theirs\"}";
  bool looked = false;
  const std::optional<std::string> error = replace_file_text(file.string(), "a newer patch", [&] {
    looked = true;
    EXPECT_EQ(save_refusal(link, file.string()), std::nullopt) << "nothing has changed yet";
    write_file(file, theirs);
    return save_refusal(link, file.string());
  });
  EXPECT_TRUE(looked);
  EXPECT_EQ(error, changed_file_text());
  EXPECT_EQ(read_file(file), theirs);
  EXPECT_EQ(folder_entries(), std::vector<std::string>{"mine.json"});
  EXPECT_EQ(link.seen_at(file.string())->content, ours);
}

// A save never replaces a file whose last load failed, until a load or a
// save of it succeeds: refused with the load's error and how to go on, and
// nothing written or changed. A file at the path that cannot be loaded is
// one the program never read into its patch.
TEST_F(PatchFiles, SaveRefusesAFileWhoseLastLoadFailed) {
  const fs::path file = folder / "mine.json";
  const std::string broken = "{\"format\": \"drovmere-patch\", \"name\": \"Mine\",}";
  write_file(file, broken);
  RecordingSetter setter(*params);
  const LoadResult load = load_patch_file(link, file.string(), setter);
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(link.failed_load(file.string()), load.error);

  params->row_param(CUTOFF).set_plain(1234.5f);
  const auto entries_before = folder_entries();
  const Observed before = observe();
  const SaveResult refused = save_patch_file(link, file.string());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(*refused.error, unloaded_file_text(*load.error));
  EXPECT_EQ(save_refusal(link, file.string()), refused.error);
  expect_unchanged(before);
  EXPECT_EQ(folder_entries(), entries_before);
  EXPECT_EQ(read_file(file), broken);

  write_file(file, write_patch_json(Patch()));
  ASSERT_TRUE(load_patch_file(link, file.string(), setter).ok());
  EXPECT_FALSE(link.failed_load(file.string()).has_value());
  params->row_param(CUTOFF).set_plain(1234.5f);
  const SaveResult saved = save_patch_file(link, file.string());
  ASSERT_TRUE(saved.ok()) << *saved.error;
  EXPECT_EQ(read_file(file), persisted_text(*params));
}

// A replaced file keeps its owner and group where the system allows: root's
// save of another user's patch leaves it theirs, readable to them.
TEST_F(PatchFiles, SaveKeepsTheOwnerAndGroupWhereItCan) {
  const fs::path file = folder / "theirs.json";
  write_file(file, write_patch_json(Patch()));
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // Root hands the file to another user; anyone else keeps its own.
  const uid_t owner = ::geteuid() == 0 ? 4321 : ::geteuid();
  const gid_t group = ::geteuid() == 0 ? 8765 : ::getegid();
  ASSERT_EQ(::chown(file.c_str(), owner, group), 0);
  ImmediateParamSetter setter;
  ASSERT_TRUE(load_patch_file(link, file.string(), setter).ok()) << "a save replaces only what was loaded";

  const SaveResult result = save_patch_file(link, file.string());

  ASSERT_TRUE(result.ok()) << *result.error;
  EXPECT_EQ(read_file(file), persisted_text(*params));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// A save killed between writing its new file and renaming it leaves the new
// file behind; a later save removes those of processes that no longer run,
// and leaves those of running ones (a save going on now) and other files.
TEST_F(PatchFiles, SaveRemovesWhatSavesOfEndedProcessesLeftBehind) {
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  const std::string mine = std::to_string(::getpid());
  const std::string gone = std::to_string(ended);
  const std::vector<std::string> left = {".patch.json.tmp-" + gone + "-0", ".patch.json.tmp-" + gone + "-17"};
  const std::vector<std::string> kept = {".patch.json.tmp-" + mine + "-99", ".patch.json.tmp-" + gone + "-x",
                                         ".other.json.tmp-" + gone + "-0", "patch.json.tmp-" + gone + "-0",
                                         ".patch.json.tmp-" + gone};
  for (const auto& name : left) write_file(folder / name, "half a patch");
  for (const auto& name : kept) write_file(folder / name, "not ours to remove");

  const SaveResult result = save_patch_file(link, (folder / "patch.json").string());

  ASSERT_TRUE(result.ok()) << *result.error;
  std::vector<std::string> expected = kept;
  expected.push_back("patch.json");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(folder_entries(), expected);
}

}  // namespace
}  // namespace drovmere
