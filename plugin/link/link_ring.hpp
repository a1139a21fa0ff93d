#pragma once
// The editor-to-audio message ring: 128 slots of one LinkMessage each.

#include <cstddef>

#include "framework/ring/spsc_ring.hpp"
#include "plugin/link/link_message.hpp"

namespace drovmere {

// 128 slots (about 800 KB): room for a dozen whole patches' worth of batches
// between two audio blocks.
inline constexpr std::size_t LINK_RING_SLOTS = 128;

using LinkRing = SpscRing<LinkMessage>;  // of LINK_RING_SLOTS
using LinkRingWriter = LinkRing::Writer;  // the editor's end, inside the link, behind the ring lock
using LinkRingReader = LinkRing::Reader;  // the audio side's end, owned by the plug-in object

}  // namespace drovmere
