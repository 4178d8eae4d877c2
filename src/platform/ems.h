// The emulated LIM EMS driver (interrupt 67h): 16 KB logical pages seen
// through the physical pages of a page frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qob::platform {

inline constexpr int kEmsPageBytes = 16384;

// Status codes returned in AH.
enum class EmsStatus : uint8_t {
  Ok = 0x00,
  SoftwareFailure = 0x80,
  NoDriver = 0x84,  // stands for "no EMS driver": int 67h leads nowhere
  BadHandle = 0x83,
  LogicalPageOutOfRange = 0x8A,
  BadPhysicalPage = 0x8B,
  NotEnoughPages = 0x87,
  NotEnoughFreePages = 0x88,
};

class Ems {
 public:
  static constexpr uint16_t kFrameSegment = 0xD000;
  static constexpr int kPhysicalPages = 4;
  static constexpr int kMaxHandles = 16;

  // freePages = 0 means no driver is installed at all. failMapAt = n makes the
  // n-th page mapping of the run fail (0: none fails).
  explicit Ems(int freePages = 256, int failMapAt = 0) { reset(freePages, failMapAt); }
  void reset(int freePages, int failMapAt);

  EmsStatus GetStatus() const;                                                           // 40h
  EmsStatus GetPageFrame(uint16_t& segment) const;                                       // 41h
  EmsStatus GetUnallocatedPageCount(uint16_t& freePages) const;                          // 42h
  EmsStatus AllocatePages(uint16_t count, uint16_t& handle);                             // 43h
  EmsStatus MapHandlePage(uint8_t physicalPage, uint16_t logicalPage, uint16_t handle);  // 44h
  EmsStatus DeallocatePages(uint16_t handle);                                            // 45h
  EmsStatus GetMappablePhysicalPageCount(uint16_t& count) const;                         // 5801h
  // 5800h: four bytes per entry, segment (little-endian) then physical page number.
  EmsStatus GetMappablePhysicalAddressArray(std::span<uint8_t> buffer) const;

  // The 16 KB a physical page shows now (the logical page last mapped into it),
  // or nullptr when nothing is mapped there.
  uint8_t* PhysicalPageMemory(uint8_t physicalPage) const;

 private:
  struct Allocation {
    bool used = false;
    std::vector<std::unique_ptr<std::array<uint8_t, kEmsPageBytes>>> pages;
  };
  bool installed_ = false;  // whether int 67h has a driver behind it
  int freePages_ = 0;       // unallocated 16 KB pages
  int failMapAt_ = 0;       // the mapping number that fails, 0 for none
  int mappingsMade_ = 0;    // mappings asked for so far
  std::array<Allocation, kMaxHandles> handles_{};
  std::array<uint8_t*, kPhysicalPages> mapped_{};
};

// The machine's EMS driver (QOB_EMS_PAGES and QOB_EMS_FAIL_MAP set it up).
Ems& MachineEms();

}  // namespace qob::platform
