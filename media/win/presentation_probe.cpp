#include "media/win/presentation_probe.h"

namespace vesmira {

PresentationProbe& ThePresentationProbe() {
  static PresentationProbe probe;
  return probe;
}

bool FaultStrikes(std::atomic<int32_t>& budget) {
  int32_t left = budget.load(std::memory_order_relaxed);
  while (left > 0)
    if (budget.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

}  // namespace vesmira
