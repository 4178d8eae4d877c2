// The emulated EMS driver: pages come from host memory as they are allocated.
#include "platform/ems.h"

namespace qob::platform {

// The constructor comes through here too. Dropping the allocations frees their host memory, so the
// mapped pointers are cleared with them, and pointers handed out earlier by PhysicalPageMemory are
// no longer valid.
void Ems::reset(int freePages, int failMapAt) {
  installed_ = freePages > 0;
  freePages_ = freePages;
  failMapAt_ = failMapAt;
  mappingsMade_ = 0;
  for (Allocation& allocation : handles_) allocation = Allocation{};
  mapped_.fill(nullptr);
}

EmsStatus Ems::GetStatus() const {
  return installed_ ? EmsStatus::Ok : EmsStatus::NoDriver;
}

EmsStatus Ems::GetPageFrame(uint16_t& segment) const {
  if (!installed_) return EmsStatus::NoDriver;
  segment = kFrameSegment;
  return EmsStatus::Ok;
}

EmsStatus Ems::GetUnallocatedPageCount(uint16_t& freePages) const {
  if (!installed_) return EmsStatus::NoDriver;
  freePages = static_cast<uint16_t>(freePages_);
  return EmsStatus::Ok;
}

EmsStatus Ems::AllocatePages(uint16_t count, uint16_t& handle) {
  if (!installed_) return EmsStatus::NoDriver;
  // Checked before anything changes, so a refused request takes no handle. A count of 0 passes and
  // gets a handle without pages.
  if (count > freePages_) return EmsStatus::NotEnoughFreePages;
  // Handle 0 belongs to the operating system on a real driver.
  for (size_t h = 1; h < handles_.size(); ++h) {
    Allocation& allocation = handles_[h];
    if (allocation.used) continue;
    allocation.used = true;
    allocation.pages.clear();
    for (uint16_t i = 0; i < count; ++i) {
      // Each page is its own zero-filled heap block, so its address stays put when the vector
      // grows; mapped_ relies on that.
      allocation.pages.push_back(std::make_unique<std::array<uint8_t, kEmsPageBytes>>());
    }
    freePages_ -= count;
    handle = static_cast<uint16_t>(h);
    return EmsStatus::Ok;
  }
  // Slots 1 to 15 are all in use.
  return EmsStatus::SoftwareFailure;
}

EmsStatus Ems::MapHandlePage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle) {
  if (!installed_) return EmsStatus::NoDriver;
  // Counted before the arguments are checked, so refused requests count as well: with failMapAt_ =
  // 3 the third call fails whatever it asks for, and the fourth is handled normally.
  ++mappingsMade_;
  if (failMapAt_ != 0 && mappingsMade_ == failMapAt_) return EmsStatus::SoftwareFailure;
  if (handle >= handles_.size() || !handles_[handle].used) return EmsStatus::BadHandle;
  if (physicalPage >= kPhysicalPages) return EmsStatus::BadPhysicalPage;
  Allocation& allocation = handles_[handle];
  if (logicalPage >= allocation.pages.size()) return EmsStatus::LogicalPageOutOfRange;
  mapped_[physicalPage] = allocation.pages[logicalPage]->data();
  return EmsStatus::Ok;
}

EmsStatus Ems::DeallocatePages(uint16_t handle) {
  if (!installed_) return EmsStatus::NoDriver;
  if (handle == 0 || handle >= handles_.size() || !handles_[handle].used) {
    return EmsStatus::BadHandle;
  }
  Allocation& allocation = handles_[handle];
  // Must come before the pages are freed, or mapped_ would keep dangling pointers. Every slot is
  // compared, since one logical page can be mapped into several physical pages.
  for (uint8_t*& page : mapped_) {
    for (auto& owned : allocation.pages) {
      if (page == owned->data()) page = nullptr;
    }
  }
  freePages_ += static_cast<int>(allocation.pages.size());
  // Frees the pages and the handle, so the page count has to be returned to freePages_ first.
  allocation = Allocation{};
  return EmsStatus::Ok;
}

EmsStatus Ems::GetMappablePhysicalPageCount(uint16_t& count) const {
  if (!installed_) return EmsStatus::NoDriver;
  count = kPhysicalPages;
  return EmsStatus::Ok;
}

EmsStatus Ems::GetMappablePhysicalAddressArray(std::span<uint8_t> buffer) const {
  if (!installed_) return EmsStatus::NoDriver;
  if (buffer.size() < 4 * kPhysicalPages) return EmsStatus::SoftwareFailure;
  for (int page = 0; page < kPhysicalPages; ++page) {
    // Segments count 16-byte units, so pages lie 400h apart: page 1 is at D400h, stored as 00 D4
    // 01 00.
    uint16_t segment = static_cast<uint16_t>(kFrameSegment + page * (kEmsPageBytes / 16));
    buffer[4 * page + 0] = static_cast<uint8_t>(segment & 0xFF);
    buffer[4 * page + 1] = static_cast<uint8_t>(segment >> 8);
    buffer[4 * page + 2] = static_cast<uint8_t>(page);
    buffer[4 * page + 3] = 0;
  }
  return EmsStatus::Ok;
}

uint8_t* Ems::PhysicalPageMemory(uint8_t physicalPage) const {
  if (physicalPage >= kPhysicalPages) return nullptr;
  return mapped_[physicalPage];
}

}  // namespace qob::platform
