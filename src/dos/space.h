// Free space of drives given a fixed figure (--free): the figure shrinks as files grow and
// directories are made, and grows as they are removed, counted in whole clusters from the mount.
// A drive without a figure reports its backend's own count, and the host's limit applies.
#pragma once
#include <cstdint>
#include <optional>

#include "drives/drive.h"
#include "dos/machine_config.h"

namespace dospc {

class SpaceAccount {
 public:
  explicit SpaceAccount(const MachineConfig& config) : config_(config) {}

  // Every figure as given: nothing taken yet.
  void reset();
  // Get Disk Free Space's figures of a drive with a fixed figure; none for one without.
  std::optional<DiskSpace> figures(uint8_t drive) const;
  uint32_t cluster_bytes(uint8_t drive) const;
  // Clusters a file of `size` bytes occupies.
  uint32_t clusters_of(uint8_t drive, uint64_t size) const;
  // Records a file's change of size; frees or takes clusters from a fixed figure.
  void resized(uint8_t drive, uint64_t old_size, uint64_t new_size);
  // How many of n bytes written at pos into a file of `size` bytes still fit on the drive.
  uint32_t room(uint8_t drive, uint32_t size, uint32_t pos, uint32_t n) const;

 private:
  const FreeSpace* figure(uint8_t drive) const;
  int64_t left(uint8_t drive) const;  // clusters of the figure not yet taken

  const MachineConfig& config_;
  int64_t allocated_[26] = {};  // clusters taken from a fixed figure since the drive was mounted
};

}  // namespace dospc
