// A host directory as a drive. Host entries whose names fit 8.3 are visible upper-cased; new
// entries get upper-case 8.3 names; symbolic links are neither listed nor followed, so every
// host path is the mount root joined with names read from host listings or validated 8.3 names.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "drives/drive.h"

namespace dospc {

class HostDrive final : public Drive {
 public:
  explicit HostDrive(std::string root) : root_(std::move(root)) {}

  std::string root() const override { return root_; }
  std::vector<DosEntry> list(const std::string& dir) override;
  std::optional<DosEntry> find(const std::string& dir, const std::string& name) override;
  bool dir_time(const std::string& dir, uint16_t& time, uint16_t& date) override;
  DosResult<> make_dir(const std::string& dir, const std::string& name) override;
  DosResult<> remove_dir(const std::string& parent, const DosEntry& dir) override;
  DosResult<> remove(const std::string& dir, const DosEntry& file) override;
  DosResult<std::string> rename(const std::string& from_dir, const DosEntry& e, const std::string& to_dir,
                                const std::string& name) override;
  DosResult<> set_attributes(const DosEntry& e, uint8_t attr) override;
  std::unique_ptr<DriveFile> open(const DosEntry& file, uint8_t access) override;
  std::unique_ptr<DriveFile> create(const std::string& dir, const std::string& name, const DosEntry* existing,
                                    uint8_t attr, std::string& key) override;
  void space(DiskSpace& out) override;

 private:
  bool entry_of(DIR* d, const std::string& host, const std::string& host_name, const std::string& name,
                DosEntry& en) const;
  // The entry of the host name spelt exactly as the DOS name, when DOS can see it.
  bool entry_at(const std::string& host, const std::string& name, DosEntry& en) const;
  // The entry for what st describes at path: false for what DOS cannot see (a link, a device).
  bool visible(const struct stat& st, const std::string& path, const std::string& name, DosEntry& en) const;
  // Attributes the host cannot hold (hidden, system, archive), kept by host path; read-only is
  // the host's mode.
  uint8_t attributes_of(const std::string& host, bool directory) const;
  void keep_attributes(const std::string& host, uint8_t attr);

  std::string root_;
  std::map<std::string, uint8_t> attrs_;
};

}  // namespace dospc
