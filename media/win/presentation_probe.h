// What the presentation path has done since the module was loaded, and the faults it is asked to
// meet: one per process, read and set by tests through the module's VesmiraPresentationProbe
// export. Nothing in the product sets a fault, so each check is one load of a zero budget.
#pragma once

#include <atomic>
#include <cstdint>

#include "media/core/frame_queue.h"

namespace vesmira {

struct PresentationProbe {
  FrameQueueDrops drops;                      // every frame queue of every control
  std::atomic<uint32_t> pictures_decoded{0};  // pictures out of the decoders, both codecs
  std::atomic<uint32_t> pictures_shown{0};    // pictures the renderer drew
  std::atomic<uint32_t> no_picture{0};        // frames that gave no picture (references missing, damage)
  std::atomic<uint32_t> no_decoder{0};        // frames of a channel whose decoder is not open
  std::atomic<uint32_t> show_failures{0};     // pictures the renderer could not draw
  // Faults, each striking as many times as its budget says.
  std::atomic<int32_t> fail_decoder_opens{0};
  std::atomic<int32_t> fail_allocations{0};
  std::atomic<int32_t> fail_shows{0};
  std::atomic<int32_t> show_failure{0};  // the HRESULT of a failed show (DDERR_WASSTILLDRAWING, DDERR_SURFACELOST)
};

PresentationProbe& ThePresentationProbe();

// Whether the fault strikes now; its budget goes down by one when it does.
bool FaultStrikes(std::atomic<int32_t>& budget);

}  // namespace vesmira
