#pragma once
// The frame's tile step: the visible part of the plate is named tile by
// tile, each tile keyed over everything its pixels depend on (tile_keys.hpp);
// the tiles whose key differs from their texture's are rendered in one
// parallel batch on the editor's tile workers, uploaded (a known tile's
// texture is replaced in place) and every visible tile is painted snapped to
// the pixel grid. Afterwards the textures of tiles far from the view are
// freed.
//
// Window thread, with the editor state held. The workers are threads kept
// for the editor's life (TileWorkers): between batches they wait and hold
// nothing of the state; during a batch they read the layout and the strip
// state, which nothing changes while they run, and each builds its own
// canvases. Each worker keeps its own font reader (FreeType objects are per
// thread) with what it has loaded, from one batch to the next.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/geometry/rect.hpp"
#include "framework/window/gui_context.hpp"
#include "plugin/editor/control_flags.hpp"
#include "plugin/editor/control_values.hpp"
#include "plugin/editor/editor_view.hpp"
#include "plugin/editor/pointer_input.hpp"
#include "plugin/editor/readout_choice.hpp"
#include "plugin/editor/strip_state.hpp"
#include "plugin/face/plate/mod_rings.hpp"
#include "plugin/face/plate/faceplate_composer.hpp"

namespace drovmere {

struct FrameWork;

// At most this many tile workers run at once: more threads than this only
// share the cores with the audio thread for a batch that is rarely larger
// than a screenful.
inline constexpr unsigned MAX_TILE_WORKERS = 8;
// The worker count when the machine's thread count is not known.
inline constexpr unsigned FALLBACK_TILE_WORKERS = 4;

// A tile the editor shows: the plate's bands, the zoom buttons, the readout
// windows, the controls, the strip's tiles, the step keys of the page, the
// tooltip card. Cut into consecutive chunks of ceil(jobs / workers), one
// worker thread per chunk.
struct TileChunks {
  std::size_t size = 0;   // jobs per chunk (the last may hold fewer)
  std::size_t count = 0;  // chunks, that is worker threads
  friend bool operator==(const TileChunks&, const TileChunks&) = default;
};
[[nodiscard]] TileChunks tile_chunks(std::size_t jobs, unsigned workers) noexcept;

// The hardware threads available to the process, limited to 1..8; 4 when
// that cannot be found out.
[[nodiscard]] unsigned tile_workers() noexcept;

// What one frame's visit of the tiles found: the jobs of the tiles whose key
// changed, the names of every visible tile in visiting order, and the
// tooltip card's name (painted last).
struct TilePlan {
  std::vector<TileJob> jobs;
  std::vector<std::string> visible;
  std::optional<std::string> tooltip;
};

// Names and keys every tile in view of `view` (its layout, offset, control
// flags and cached tiles) showing `strip_state`; tiles whose cached key
// differs (or that have none) get a job. The jobs borrow the view's layout
// and the strip state.
[[nodiscard]] TilePlan plan_tiles(const EditorView& view, const StripState& strip_state, const FrameWork& frame);

// Everything a frame's tiles are planned and painted from (plan_tiles and
// paint_tile read nothing else), as the frame found it. The frames that
// follow the playing step come about 34 times a second, and most find these
// as the last frame did: with every tile of the last plan rendered, each
// texture is current and the same tiles would be painted at the same places,
// so such a frame paints the last frame's visible list again without naming
// and keying every tile. A value that compares unequal to itself (NaN) only
// makes the frame plan again.
struct TilePlanInputs {
  std::uint64_t texture_manager = 0;
  std::uint64_t layout_key = 0;  // the layout changes only with it
  float scroll = 0.0f;
  float scale = 0.0f;
  float view_height = 0.0f;
  Rect area;
  std::uint8_t selected_zoom_button = 0;
  std::uint8_t disabled_zoom_buttons = 0;
  std::optional<std::uint8_t> zoom_hover;
  std::optional<TooltipTarget> tooltip;
  ControlFlagTable control_flags;
  ControlValues control_values;
  std::vector<ModRing> mod_rings;
  std::vector<ModuleReadout> readouts;
  std::optional<std::array<ReadoutLine, 2>> status_message;
  StripState strip;

  friend bool operator==(const TilePlanInputs&, const TilePlanInputs&) = default;
};

[[nodiscard]] TilePlanInputs tile_plan_inputs(const EditorView& view, const StripState& strip_state,
                                              const FrameWork& frame, std::uint64_t texture_manager);

// Whether the inputs equal tile_plan_inputs of these, field by field as ==
// compares them, without copying them: a frame that finds them equal (most
// frames while the sequencer plays) is spared the copy of the strip state
// with its sequence.
[[nodiscard]] bool same_plan_inputs(const TilePlanInputs& inputs, const EditorView& view,
                                    const StripState& strip_state, const FrameWork& frame,
                                    std::uint64_t texture_manager);

// A rendered tile or part of one, its bytes ready to upload, with what its
// job said of parts.
struct TileResult {
  std::string name;
  std::uint64_t key = 0;
  TileImage image;                   // for a part, its pixels alone
  std::optional<PixelRegion> part;   // the region of parts rendered; none for the whole tile
  std::vector<TilePart> parts;
  std::uint64_t image_key = 0;       // a region's image key (TileJob), 0 for none
};

// The parts of a tile as they are rendered, from the pixels of each thing
// it shows in parts (at most 64): one part each, but things whose pixels
// meet share one part (over both), since the pixels they share depend on
// both. Each part's members name its things; keys are left 0.
[[nodiscard]] std::vector<TilePart> separate_parts(const std::vector<PixelRegion>& places);

// Threads that render batches of tile jobs, started once and kept until
// the pool is destroyed (which stops and joins them). A batch is cut into
// chunks (tile_chunks over the pool's size); worker c renders chunk c, and
// the results come back in job order. A chunk whose job throws returns
// nothing (logged): its tiles keep their old textures and keys and are
// rendered again next frame. A thread that cannot be started stops the
// program with "failed to spawn thread".
//
// Kept threads spare each batch the start and end of its threads (the end
// hands the stack back to the system, which costs every core a TLB flush)
// and keep each worker's font reader warm. A batch wakes only the workers
// it has chunks for: a playing step's few parts leave the others asleep.
// One caller at a time.
class TileWorkers {
 public:
  explicit TileWorkers(unsigned count);
  ~TileWorkers();
  TileWorkers(const TileWorkers&) = delete;
  TileWorkers& operator=(const TileWorkers&) = delete;

  [[nodiscard]] unsigned count() const noexcept { return static_cast<unsigned>(threads_.size()); }

  // Renders the jobs and returns when every chunk is done.
  [[nodiscard]] std::vector<TileResult> render(std::vector<TileJob>& jobs);

 private:
  void work(std::size_t index, const std::stop_token& stop);

  // A worker's wake-up: set when it is handed a chunk, cleared as it takes
  // it.
  struct Wake {
    std::condition_variable_any handed;
    bool chunk = false;
  };

  std::mutex mutex_;
  std::vector<std::unique_ptr<Wake>> wakes_;  // one per thread
  std::condition_variable batch_done_;
  std::size_t busy_ = 0;     // chunks of the current batch still rendering
  std::vector<TileJob>* jobs_ = nullptr;
  std::size_t chunk_size_ = 0;
  // One slot per chunk, written only by its worker while the batch runs.
  std::vector<std::vector<TileResult>> chunk_results_;
  std::vector<std::exception_ptr> errors_;
  // Last: they are stopped and joined before anything they use goes.
  std::vector<std::jthread> threads_;
};

// The jobs whose region's image the cache holds (PartImages) are taken out
// of `jobs` and returned as results made of the held bytes, in order.
[[nodiscard]] std::vector<TileResult> take_held_parts(const TileCache& cache, std::vector<TileJob>& jobs);

// Uploads the results in order: a part has its pixels written into its
// tile's texture and its key updated, and the cache keeps its image (by its
// image key); a whole tile the cache knows has its texture's image replaced
// in place and its key, origin and parts updated; a new tile gets a new
// texture (nearest filtering) and an entry.
void upload_tiles(TileCache& cache, gui::Context& ctx, std::vector<TileResult>& results);

// After a batch whose floating-point canvases came to this many bytes or
// more (the first frame, a zoom change, a long scroll), the allocator's free
// memory is given back to the system. The workers' canvases are megabytes
// each, and glibc keeps freed blocks that large in the worker threads'
// arenas for reuse: at --dpi-scale 2 the program held 460 MB after one
// scroll down the plate and back. Small batches (a knob, a playing step)
// keep reusing what the arenas hold, which is several times faster than
// fresh pages.
inline constexpr std::size_t TRIM_AFTER_CANVAS_BYTES = std::size_t{64} << 20;

// The bytes the batch's canvases held while they were rendered (4 floats a
// pixel).
[[nodiscard]] std::size_t canvas_bytes(const std::vector<TileResult>& results) noexcept;

// Gives the allocator's free memory back after a big batch (see above).
void trim_after_batch(const std::vector<TileResult>& results);

// Where a tile lands in the window, in pixels from the window's corner: its
// corner's pixel in the plate's grid (plate_pixel of its origin, which its
// canvas starts at) moved by the view's offset, one whole number of pixels
// that every tile shares: the area's corner, rounded to pixels, less the
// scroll's pixel edge (plate_pixel of the scroll). Tiles that meet in the
// plate's grid therefore meet in the window, at every scale and scroll.
struct TileSpot {
  std::int64_t x = 0;
  std::int64_t y = 0;
  friend bool operator==(const TileSpot&, const TileSpot&) = default;
};
[[nodiscard]] TileSpot tile_spot(float origin_x, float origin_y, const Rect& area, float scroll, float scale) noexcept;

// Paints one cached tile (nothing when the cache has no entry by that name)
// at its tile_spot, as large as its texture's pixels: its rectangle in
// points is the spot and the size divided by the scale.
void paint_tile(const TileCache& cache, gui::Context& ctx, std::string_view name, const Rect& area,
                float scroll, float scale);

// Forgets the entries whose textures belong to another texture manager: the
// window was closed and opened again, and its textures went with it. Their
// tiles are then rendered and uploaded again.
void forget_stale_entries(TileCache& cache, const gui::Context& ctx);

// Frees the texture of every entry not visible this frame (the tooltip
// included) that starts at or below scroll + 2 view heights or ends at or
// above scroll - 1 view height; tiles just out of view keep theirs.
void drop_far_entries(TileCache& cache, gui::Context& ctx, const std::vector<std::string>& visible,
                      float scroll, float view_height, float scale);

}  // namespace drovmere
