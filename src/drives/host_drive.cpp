// A host directory as a drive (see host_drive.h).
#include "drives/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "drives/names.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

// Another hard link may name the file outside the mount: the guest must not change it.
bool linked(int fd) {
  struct stat st;
  return ::fstat(fd, &st) != 0 || st.st_nlink > 1;
}

class HostFile final : public DriveFile {
 public:
  explicit HostFile(int fd) : fd_(fd) {}
  ~HostFile() override { ::close(fd_); }

  bool size(uint32_t& out) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    out = uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
    return true;
  }

  int64_t read(uint32_t pos, uint8_t* data, uint32_t n) override { return ::pread(fd_, data, n, off_t(pos)); }

  int64_t write(uint32_t pos, const uint8_t* data, uint32_t n) override {
    uint32_t done = 0;
    int error = 0;
    while (done < n) {
      ssize_t r = ::pwrite(fd_, data + done, n - done, off_t(pos) + off_t(done));
      if (r <= 0) {  // a full host disk ends the write short, as a full DOS disk does
        error = r < 0 ? errno : 0;
        break;
      }
      done += uint32_t(r);
    }
    if (done == 0 && error != 0 && error != ENOSPC && error != EFBIG) return -1;
    return done;
  }

  int64_t truncate(uint32_t end) override { return ::ftruncate(fd_, off_t(end)) == 0 ? int64_t(end) : -1; }

  bool times(uint16_t& time, uint16_t& date) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    dos_time_of(st.st_mtime, time, date);
    return true;
  }

  bool is(const DosEntry& e) override {
    struct stat open_st, named_st;
    return ::fstat(fd_, &open_st) == 0 && ::lstat(e.host.c_str(), &named_st) == 0 &&
           open_st.st_dev == named_st.st_dev && open_st.st_ino == named_st.st_ino;
  }

  bool stamp(uint16_t time, uint16_t date) override {
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = std::time_t(host_time_of(time, date));
    ts[1].tv_nsec = 0;
    return ::futimens(fd_, ts) == 0;
  }

 private:
  int fd_;
};

}  // namespace

// The entry for host_name (whose DOS name is name) in the open directory d: false when DOS cannot
// see it (a link, a device, a pipe).
bool HostDrive::entry_of(DIR* d, const std::string& host, const std::string& host_name, const std::string& name,
                         DosEntry& en) const {
  struct stat st;
  if (::fstatat(::dirfd(d), host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return visible(st, host + "/" + host_name, name, en);
}

bool HostDrive::visible(const struct stat& st, const std::string& path, const std::string& name, DosEntry& en) const {
  bool dir = S_ISDIR(st.st_mode);
  if (!dir && !S_ISREG(st.st_mode)) return false;
  en.name = name;
  en.host = path;
  en.attr = attributes_of(en.host, dir);
  if (!dir && (!(st.st_mode & S_IWUSR) || st.st_nlink > 1)) en.attr |= kAttrReadOnly;
  en.size = dir ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
  dos_time_of(st.st_mtime, en.time, en.date);
  return true;
}

bool HostDrive::entry_at(const std::string& host, const std::string& name, DosEntry& en) const {
  struct stat st;
  const std::string path = host + "/" + name;
  if (::lstat(path.c_str(), &st) != 0) return false;
  return visible(st, path, name, en);
}

std::vector<DosEntry> HostDrive::list(const std::string& host) {
  std::vector<std::pair<DosEntry, std::string>> found;  // the entry, its host name
  DIR* d = ::opendir(host.c_str());
  if (!d) return {};
  while (dirent* e = ::readdir(d)) {
    std::string host_name = e->d_name, up = upper_ascii(host_name), name;
    if (!dos_name(up, name) || name != up || !device_base(name).empty()) continue;
    DosEntry en;
    if (entry_of(d, host, host_name, name, en)) found.emplace_back(std::move(en), host_name);
  }
  ::closedir(d);
  // Host names that differ only in case show as one DOS name: the first in host order wins.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first.name != b.first.name ? a.first.name < b.first.name : a.second < b.second;
  });
  std::vector<DosEntry> entries;
  for (auto& [en, host_name] : found)
    if (entries.empty() || entries.back().name != en.name) entries.push_back(std::move(en));
  return entries;
}

std::optional<DosEntry> HostDrive::find(const std::string& host, const std::string& name) {
  // As list() sees it, without a stat of every other entry: the host names that are name in
  // upper case, the first visible one in host order.
  if (!device_base(name).empty()) return std::nullopt;
  // Upper case sorts before lower, so the host name spelt as the DOS name, when there is one, is
  // the first of them: a stat of it alone answers, unless DOS cannot see it.
  DosEntry out;
  if (entry_at(host, name, out)) return out;
  DIR* d = ::opendir(host.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> candidates;
  while (dirent* e = ::readdir(d))
    if (upper_ascii(e->d_name) == name) candidates.emplace_back(e->d_name);
  std::sort(candidates.begin(), candidates.end());
  bool found = false;
  for (const auto& host_name : candidates)
    if ((found = entry_of(d, host, host_name, name, out))) break;
  ::closedir(d);
  if (!found) return std::nullopt;
  return out;
}

bool HostDrive::dir_time(const std::string& dir, uint16_t& time, uint16_t& date) {
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0) return false;
  dos_time_of(st.st_mtime, time, date);
  return true;
}

DosResult<> HostDrive::make_dir(const std::string& dir, const std::string& name) {
  if (::mkdir((dir + "/" + name).c_str(), 0777) != 0) return kErrorAccessDenied;
  return {};
}

DosResult<> HostDrive::remove_dir(const std::string&, const DosEntry& e) {
  // The host directory must be empty, also of entries DOS cannot see.
  if (::rmdir(e.host.c_str()) != 0) return kErrorAccessDenied;
  attrs_.erase(e.host);
  return {};
}

DosResult<> HostDrive::remove(const std::string&, const DosEntry& e) {
  if (::unlink(e.host.c_str()) != 0) return kErrorAccessDenied;
  attrs_.erase(e.host);
  return {};
}

DosResult<std::string> HostDrive::rename(const std::string&, const DosEntry& e, const std::string& to_dir,
                                         const std::string& name) {
  const std::string target = to_dir + "/" + name;
  if (::renameat2(AT_FDCWD, e.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return kErrorAccessDenied;
  // What is kept by host path follows the entry (and, for a directory, its contents).
  const bool dir = e.attr & kAttrDirectory;
  std::map<std::string, uint8_t> attrs;
  for (const auto& [path, a] : attrs_) {
    if (path == e.host)
      attrs[target] = a;
    else if (dir && path.compare(0, e.host.size() + 1, e.host + "/") == 0)
      attrs[target + path.substr(e.host.size())] = a;
    else
      attrs[path] = a;
  }
  attrs_ = std::move(attrs);
  return target;
}

DosResult<> HostDrive::set_attributes(const DosEntry& e, uint8_t attr) {
  if (!(e.attr & kAttrDirectory)) {
    struct stat st;
    if (::lstat(e.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) return kErrorAccessDenied;
    mode_t mode = (attr & kAttrReadOnly) ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | S_IWUSR);
    if (::chmod(e.host.c_str(), mode) != 0) return kErrorAccessDenied;
  }
  keep_attributes(e.host, attr);
  return {};
}

std::unique_ptr<DriveFile> HostDrive::open(const DosEntry& e, uint8_t access) {
  static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  int fd = ::open(e.host.c_str(), flags[access > 2 ? 0 : access] | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (access != 0 && linked(fd)) {  // a link made since the listing
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostFile>(fd);
}

std::unique_ptr<DriveFile> HostDrive::create(const std::string& dir, const std::string& name, const DosEntry* existing,
                                             uint8_t attr, std::string& key) {
  // A new name goes to the host upper-case; O_EXCL and O_NOFOLLOW refuse any host entry of that
  // exact name that DOS cannot see (a link above all).
  const std::string path = existing ? existing->host : dir + "/" + name;
  int fd = existing ? ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC)
                    : ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  if (existing && (linked(fd) || ::ftruncate(fd, 0) != 0)) {  // a link made since the listing included
    ::close(fd);
    return nullptr;
  }
  keep_attributes(path, uint8_t((attr & (kAttrHidden | kAttrSystem)) | kAttrArchive));
  if (attr & kAttrReadOnly) {
    struct stat st;
    if (::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & ~mode_t(0222));
  }
  key = path;
  return std::make_unique<HostFile>(fd);
}

void HostDrive::space(DiskSpace& out) {
  // The host's figures in DOS geometry: 512-byte sectors, the smallest cluster of up to 64
  // sectors that keeps the count within 65,535.
  struct statvfs st{};
  uint64_t avail = 0, total = 0;
  if (::statvfs(root_.c_str(), &st) == 0) {
    avail = uint64_t(st.f_bavail) * st.f_frsize;
    total = uint64_t(st.f_blocks) * st.f_frsize;
  }
  uint16_t spc = 1;
  while (spc < 64 && avail / (512ull * spc) > 65535) spc = uint16_t(spc * 2);
  out.sectors_per_cluster = spc;
  out.bytes_per_sector = 512;
  out.free_clusters = uint16_t(std::min<uint64_t>(avail / (512ull * spc), 65535));
  out.total_clusters = uint16_t(std::min<uint64_t>(total / (512ull * spc), 65535));
}

uint8_t HostDrive::attributes_of(const std::string& host, bool directory) const {
  auto it = attrs_.find(host);
  uint8_t a = it != attrs_.end() ? it->second : (directory ? 0 : kAttrArchive);
  return uint8_t(a | (directory ? kAttrDirectory : 0));
}

void HostDrive::keep_attributes(const std::string& host, uint8_t attr) {
  attrs_[host] = uint8_t(attr & (kAttrHidden | kAttrSystem | kAttrArchive));
}

}  // namespace dospc
