// Free-space accounting of drives with a fixed figure.
#include "dos/space.h"

#include <algorithm>

namespace dospc {

void SpaceAccount::reset() {
  for (auto& a : allocated_) a = 0;
}

const FreeSpace* SpaceAccount::figure(uint8_t drive) const {
  const DriveConfig& cfg = config_.drives.at(char('A' + drive));
  return cfg.free ? &*cfg.free : nullptr;
}

int64_t SpaceAccount::left(uint8_t drive) const {
  return std::max<int64_t>(0, int64_t(figure(drive)->free_clusters) - allocated_[drive]);
}

std::optional<DiskSpace> SpaceAccount::figures(uint8_t drive) const {
  const FreeSpace* free = figure(drive);
  if (!free) return std::nullopt;
  DiskSpace out;
  out.sectors_per_cluster = free->sectors_per_cluster;
  out.bytes_per_sector = free->bytes_per_sector;
  const int64_t rest = left(drive);
  out.free_clusters = uint16_t(std::min<int64_t>(rest, 65535));
  out.total_clusters = uint16_t(std::min<int64_t>(std::max<int64_t>(rest, free->free_clusters), 65535));
  return out;
}

uint32_t SpaceAccount::cluster_bytes(uint8_t drive) const {
  const FreeSpace* free = figure(drive);
  if (!free) return 512;
  uint32_t bytes = uint32_t(free->sectors_per_cluster) * free->bytes_per_sector;
  return bytes ? bytes : 1;
}

uint32_t SpaceAccount::clusters_of(uint8_t drive, uint64_t size) const {
  uint64_t cs = cluster_bytes(drive);
  return uint32_t((size + cs - 1) / cs);
}

void SpaceAccount::resized(uint8_t drive, uint64_t old_size, uint64_t new_size) {
  if (!figure(drive)) return;
  allocated_[drive] += int64_t(clusters_of(drive, new_size)) - int64_t(clusters_of(drive, old_size));
}

uint32_t SpaceAccount::room(uint8_t drive, uint32_t size, uint32_t pos, uint32_t n) const {
  if (!figure(drive)) return n;  // the host's own limit applies
  uint64_t cs = cluster_bytes(drive);
  uint64_t have = uint64_t(clusters_of(drive, size)) * cs;
  uint64_t end = uint64_t(pos) + n;
  if (end <= have) return n;
  uint64_t limit = have + uint64_t(left(drive)) * cs;
  if (end <= limit) return n;
  return limit > pos ? uint32_t(limit - pos) : 0;
}

}  // namespace dospc
