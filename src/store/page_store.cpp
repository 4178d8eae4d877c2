// The page store on the emulated EMS driver.
#include "store/page_store.h"

#include <vector>

#include "platform/ems.h"

namespace qob::store {
namespace {

using platform::EmsStatus;

// State that OpenPageStore fills in and the mapping and closing functions use; handle and
// physicalPage mean something only while open is true.
struct PageStore {
  bool open = false;
  uint16_t handle = 0;
  uint16_t frameSegment = 0;
  uint8_t physicalPage = 0;
};

PageStore& Store() {
  static PageStore store;
  return store;
}

}  // namespace

// The driver queries and the window choice come before AllocatePages, so a return of 0 leaves no
// pages allocated by this call.
int OpenPageStore(int pages) {
  platform::Ems& ems = platform::MachineEms();
  PageStore& store = Store();
  if (ems.GetStatus() != EmsStatus::Ok) return 0;
  uint16_t frame = 0;
  if (ems.GetPageFrame(frame) != EmsStatus::Ok) return 0;
  store.frameSegment = frame;
  uint16_t freePages = 0;
  if (ems.GetUnallocatedPageCount(freePages) != EmsStatus::Ok || freePages < pages) return 0;
  uint16_t mappable = 0;
  if (ems.GetMappablePhysicalPageCount(mappable) != EmsStatus::Ok || mappable == 0) return 0;
  // The temporary array of (segment, physical page) pairs.
  std::vector<uint8_t> entries(4u * mappable);
  if (ems.GetMappablePhysicalAddressArray(entries) != EmsStatus::Ok) return 0;
  int physical = -1;
  for (uint16_t i = 0; i < mappable; ++i) {
    // Each entry is four bytes, low byte first: 00h, E0h gives segment E000h, and the physical
    // page number follows at offset 2.
    uint16_t segment = static_cast<uint16_t>(entries[4 * i] | (entries[4 * i + 1] << 8));
    // The first entry in array order at or above the frame wins: with the frame at E000h, one at
    // D000h is passed over.
    if (segment >= store.frameSegment) {
      physical = entries[4 * i + 2];
      break;
    }
  }
  if (physical < 0) return 0;
  uint16_t handle = 0;
  if (ems.AllocatePages(static_cast<uint16_t>(pages), handle) != EmsStatus::Ok) return 0;
  store.handle = handle;
  store.physicalPage = static_cast<uint8_t>(physical);
  store.open = true;
  return 1;
}

uint8_t* MapPage(int logicalPage) {
  platform::Ems& ems = platform::MachineEms();
  PageStore& store = Store();
  // A negative number must stop here, since the cast below would turn -1 into page 65535.
  if (!store.open || logicalPage < 0) return nullptr;
  if (ems.MapHandlePage(store.physicalPage, static_cast<uint16_t>(logicalPage), store.handle) !=
      EmsStatus::Ok) {
    return nullptr;
  }
  return ems.PhysicalPageMemory(store.physicalPage);
}

uint8_t* MapPageOrAbort(int logicalPage) {
  uint8_t* window = MapPage(logicalPage);
  if (window == nullptr) throw MappingFailure();
  return window;
}

int ClosePageStore() {
  PageStore& store = Store();
  if (!store.open) return 0;
  // Cleared before the driver call, so even after a refused release MapPage returns nullptr and a
  // second close returns 0.
  store.open = false;
  return platform::MachineEms().DeallocatePages(store.handle) == EmsStatus::Ok ? 1 : 0;
}

std::array<uint8_t, kMaxRowBytes>& RowBuffer() {
  static std::array<uint8_t, kMaxRowBytes> buffer{};
  return buffer;
}

}  // namespace qob::store
