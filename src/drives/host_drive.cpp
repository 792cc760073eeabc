// A host directory as a drive (see host_drive.h).
#include "drives/host_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "drives/names.h"
#include "platform/dos_errors.h"

namespace dospc {

namespace {

constexpr uint32_t kLargestFile = 0xFFFFFFFFu;  // DOS's positions and sizes are 32-bit
constexpr const char* kAttributeName = "user.DOSATTRIB";
constexpr uint8_t kKeptAttributes = kAttrHidden | kAttrSystem | kAttrArchive;
// Whatever opens a host file: never through a link, never blocking (a FIFO or a device swapped
// in answers at once and is then refused), never as the controlling terminal.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY |
                                IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW |
                                IN_EXCL_UNLINK;
constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

std::string join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }
// What lies below a directory's key begins with this.
std::string below(const std::string& dir) { return dir == "/" ? "/" : dir + "/"; }
std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}
int64_t nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }
uint32_t clamped(off_t size) { return uint32_t(std::min<uint64_t>(uint64_t(size), kLargestFile)); }

// Hidden, system and archive as a file or directory has them until they are set: a file has the
// archive attribute, and a name that begins with a dot is hidden, as such names are on the host.
uint8_t default_attributes(const std::string& host_name, bool dir) {
  return uint8_t((dir ? 0 : kAttrArchive) | (!host_name.empty() && host_name[0] == '.' ? kAttrHidden : 0));
}

}  // namespace

// An open host file. One opened for writing keeps its size with the drive, shared by every
// handle of the file that writes, and tells it its size at each commit and close, which
// listings show; its first write sets its archive attribute.
class HostDrive::File final : public DriveFile {
 public:
  File(HostDrive& drive, int fd, FileId id, std::string path, bool writer, uint8_t attr, uint32_t size)
      : drive_(drive), fd_(fd), id_(id), path_(std::move(path)), attr_(attr) {
    if (writer) writing_ = &drive_.writer_opened(id_, size);
  }
  ~File() override {
    if (writing_) drive_.writer_closed(id_);
    ::close(fd_);
  }

  bool size(uint32_t& out) override {
    if (writing_) {
      out = writing_->size;
      return true;
    }
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    out = clamped(st.st_size);
    return true;
  }

  int64_t read(uint32_t pos, uint8_t* data, uint32_t n) override {
    // Nothing lies at or past 4 GiB - 1, and a read stops there.
    n = std::min(n, kLargestFile - pos);
    if (n == 0) return 0;
    const ssize_t r = ::pread(fd_, data, n, off_t(pos));
    if (r < 0 && errno == EAGAIN) return 0;  // a host file that would block has nothing yet
    return r;
  }

  int64_t write(uint32_t pos, const uint8_t* data, uint32_t n) override {
    n = std::min(n, kLargestFile - pos);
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
    if (done > 0) {
      if (writing_) writing_->size = std::max(writing_->size, pos + done);
      written();
    }
    return done;
  }

  int64_t truncate(uint32_t end) override {
    if (::ftruncate(fd_, off_t(end)) != 0) return -1;
    if (writing_) writing_->size = end;
    written();
    return end;
  }

  bool times(uint16_t& time, uint16_t& date) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return false;
    dos_time_of(st.st_mtime, time, date);
    return true;
  }

  bool is(const DosEntry& e) override {
    struct stat named;
    return ::lstat(e.host.c_str(), &named) == 0 && named.st_dev == id_.first && named.st_ino == id_.second;
  }

  bool stamp(uint16_t time, uint16_t date) override {
    // The same time again, with nothing written since, is on the file already.
    if (stamped_ && time == time_ && date == date_) return true;
    struct timespec ts[2];
    ts[0].tv_sec = 0;
    ts[0].tv_nsec = UTIME_OMIT;
    ts[1].tv_sec = std::time_t(host_time_of(time, date));
    ts[1].tv_nsec = 0;
    stamped_ = ::futimens(fd_, ts) == 0;
    time_ = time;
    date_ = date;
    return stamped_;
  }

  bool commit() override {
    if (writing_) writing_->listed = writing_->size;
    return true;
  }

 private:
  void written() {
    stamped_ = false;
    if (attr_ & kAttrArchive) return;
    attr_ |= kAttrArchive;
    drive_.mark_written(fd_, id_, path_, attr_);
  }

  HostDrive& drive_;
  int fd_;
  FileId id_;
  std::string path_;  // its key when it was opened, for its default attributes
  Writing* writing_ = nullptr;  // the drive's record while it is open for writing
  uint8_t attr_;
  bool stamped_ = false;
  uint16_t time_ = 0, date_ = 0;
};

HostDrive::HostDrive(std::string root, Settings settings) : root_(std::move(root)), settings_(settings) {
  if (settings_.watch) watch_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

HostDrive::~HostDrive() {
  if (watch_fd_ >= 0) ::close(watch_fd_);
}

// --- directories ---

HostDrive::Dir* HostDrive::dir_at(const std::string& path) {
  auto it = dirs_.find(path);
  Dir* d = nullptr;
  if (it != dirs_.end()) {
    d = it->second.get();
  } else {
    auto made = std::make_unique<Dir>();
    made->path = path;
    // The watch comes first: what changes while the directory is read is then reported too.
    // The mount's own root may be given through a link, which the mount follows.
    const bool root = path == root_;
    if (watch_fd_ >= 0)
      made->wd = ::inotify_add_watch(watch_fd_, path.c_str(), root ? kWatchMask & ~IN_DONT_FOLLOW : kWatchMask);
    if (made->wd >= 0) by_watch_[made->wd].push_back(made.get());
    d = made.get();
    dirs_.emplace(path, std::move(made));
  }
  if (!d->reload && d->wd < 0 && d->checked != epoch_) {
    struct stat st;
    d->checked = epoch_;
    if ((path == root_ ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_dev != d->dev || st.st_ino != d->ino ||
        nanoseconds(st.st_mtim) != d->mtime_ns || nanoseconds(st.st_ctim) != d->ctime_ns)
      d->reload = true;
  }
  if (d->reload && !load(*d)) {
    if (!stopping()) drop_dirs(path);  // gone (a stop keeps it, to be read when asked again)
    return nullptr;
  }
  return d;
}

bool HostDrive::load(Dir& d) {
  const int fd = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (d.path == root_ ? 0 : O_NOFOLLOW));
  if (fd < 0) return false;
  // Without a watch, the directory's times say later whether it changed.
  struct stat st;
  if (d.wd < 0 && ::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  std::vector<Listed> found;
  alignas(dirent64) char buf[64 * 1024];
  bool stopped = false, failed = false;
  for (;;) {
    const ssize_t n = ::getdents64(fd, buf, sizeof buf);
    if (n <= 0) {
      failed = n < 0;
      break;
    }
    if ((stopped = stopping())) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      at += e->d_reclen;
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {  // a file system that does not say: ask it
        struct stat es;
        if (::fstatat(fd, e->d_name, &es, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(es.st_mode) && !S_ISREG(es.st_mode)) continue;
        is_dir = S_ISDIR(es.st_mode);
      } else if (e->d_type != DT_DIR && e->d_type != DT_REG) {
        continue;  // a link, a device, a pipe, a socket
      }
      found.emplace_back(name, is_dir);
    }
  }
  ::close(fd);
  if (stopped || failed) return false;
  if (d.wd < 0) {
    d.dev = st.st_dev;
    d.ino = st.st_ino;
    d.mtime_ns = nanoseconds(st.st_mtim);
    d.ctime_ns = nanoseconds(st.st_ctim);
  }
  d.checked = epoch_;
  merge(d, std::move(found));
  d.reload = false;
  return true;
}

void HostDrive::merge(Dir& d, std::vector<Listed> found) {
  std::unordered_map<std::string, bool> present(found.begin(), found.end());
  for (uint32_t i = 0; i < d.slots.size(); ++i) {
    Slot& s = d.slots[i];
    if (s.host.empty()) continue;
    auto it = present.find(s.host);
    if (it == present.end()) {
      free_slot(d, i);
      continue;
    }
    if (it->second != s.dir) {
      if (s.dir) drop_dirs(join(d.path, s.host));
      s.dir = it->second;
    }
    s.known = false;
    present.erase(it);
  }
  add_new(d, std::vector<Listed>(present.begin(), present.end()));
}

void HostDrive::add_new(Dir& d, std::vector<Listed> found) {
  // In the order of the host names, whatever order the host listed them in: first the names
  // that fit as they stand, then the aliases of the others.
  std::sort(found.begin(), found.end());
  std::vector<Slot> named;
  std::set<std::string> taken;
  auto is_free = [&](const std::string& n) { return !d.by_name.count(n) && !taken.count(n); };
  auto take = [&](const Listed& l, const std::string& name) {
    taken.insert(name);
    Slot s;
    s.host = l.first;
    s.name = name;
    s.dir = l.second;
    named.push_back(std::move(s));
  };
  std::vector<bool> done(found.size());
  for (size_t i = 0; i < found.size(); ++i) {
    const std::string fit = fitting_name(found[i].first);
    if (!fit.empty() && is_free(fit)) {
      take(found[i], fit);
      done[i] = true;
    }
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (done[i]) continue;
    const AliasStem stem = alias_stem(found[i].first);
    // One count for the names whose aliases begin alike, so that each new one goes on from
    // where the last stopped.
    uint32_t& n = d.next_tail[stem.base.substr(0, 6) + "." + stem.ext];
    if (n == 0) n = 1;
    std::string alias;
    while (!(alias = alias_name(stem, n)).empty() && !is_free(alias)) ++n;
    if (alias.empty()) continue;  // every tail is taken: the entry stays out of sight
    ++n;
    take(found[i], alias);
  }
  std::sort(named.begin(), named.end(), [](const Slot& a, const Slot& b) { return a.name < b.name; });
  for (Slot& s : named) place(d, std::move(s));
}

uint32_t HostDrive::place(Dir& d, Slot s) {
  uint32_t i;
  if (!d.free.empty()) {
    i = *d.free.begin();
    d.free.erase(d.free.begin());
  } else {
    i = uint32_t(d.slots.size());
    d.slots.emplace_back();
  }
  d.by_name[s.name] = i;
  d.by_host[s.host] = i;
  d.slots[i] = std::move(s);
  return i;
}

void HostDrive::free_slot(Dir& d, uint32_t i) {
  Slot& s = d.slots[i];
  if (s.dir) drop_dirs(join(d.path, s.host));
  d.by_name.erase(s.name);
  d.by_host.erase(s.host);
  s = Slot{};
  d.free.insert(i);
}

void HostDrive::drop_dirs(const std::string& path) {
  auto drop = [&](std::map<std::string, std::unique_ptr<Dir>>::iterator it) {
    unwatch(*it->second);
    return dirs_.erase(it);
  };
  if (auto it = dirs_.find(path); it != dirs_.end()) drop(it);
  const std::string prefix = below(path);
  for (auto it = dirs_.lower_bound(prefix); it != dirs_.end() && it->first.compare(0, prefix.size(), prefix) == 0;)
    it = drop(it);
}

void HostDrive::unwatch(Dir& d) {
  if (d.wd < 0) return;
  auto it = by_watch_.find(d.wd);
  if (it != by_watch_.end()) {
    std::erase(it->second, &d);
    if (it->second.empty()) {
      ::inotify_rm_watch(watch_fd_, d.wd);
      by_watch_.erase(it);
    }
  }
  d.wd = -1;
}

void HostDrive::changed(Dir& d) {
  // Without a watch, the directory's new times are taken as the drive's own change, so that it
  // is not read again for it (a change of the host's in between goes unseen until the next).
  if (d.wd >= 0) return;
  struct stat st;
  if ((d.path == root_ ? ::stat(d.path.c_str(), &st) : ::lstat(d.path.c_str(), &st)) != 0) {
    d.reload = true;
    return;
  }
  d.mtime_ns = nanoseconds(st.st_mtim);
  d.ctime_ns = nanoseconds(st.st_ctim);
  d.checked = epoch_;
}

std::optional<std::string> HostDrive::subdir(const std::string& dir, const std::string& name) {
  Dir* d = dir_at(dir);
  if (!d) return std::nullopt;
  auto it = d->by_name.find(name);
  if (it == d->by_name.end() || !d->slots[it->second].dir) return std::nullopt;
  return join(d->path, d->slots[it->second].host);
}

std::pair<HostDrive::Dir*, uint32_t> HostDrive::slot_of(const std::string& path) {
  Dir* d = dir_at(parent_of(path));
  if (!d) return {nullptr, 0};
  auto it = d->by_host.find(base_name(path));
  if (it == d->by_host.end()) return {nullptr, 0};
  return {d, it->second};
}

bool HostDrive::details(Dir& d, uint32_t i, DosEntry& out) {
  Slot& s = d.slots[i];
  const std::string path = join(d.path, s.host);
  if (!s.known || (d.wd < 0 && s.known_at != epoch_)) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
      free_slot(d, i);
      return false;
    }
    const bool dir = S_ISDIR(st.st_mode);
    if (dir != s.dir) {
      if (s.dir) drop_dirs(path);
      s.dir = dir;
    }
    s.id = {st.st_dev, st.st_ino};
    s.size = dir ? 0 : uint64_t(st.st_size);
    s.mtime = st.st_mtime;
    uint8_t a = stored_attributes(path, -1, s.id, default_attributes(s.host, dir));
    if (dir)
      a |= kAttrDirectory;
    else if (!(st.st_mode & S_IWUSR) || st.st_nlink > 1)
      a |= kAttrReadOnly;
    s.attr = a;
    s.known = true;
    s.known_at = epoch_;
  }
  out.name = s.name;
  out.host = path;
  out.attr = s.attr;
  if (!attrs_.empty())
    if (auto it = attrs_.find(s.id); it != attrs_.end()) out.attr = uint8_t((s.attr & ~kKeptAttributes) | it->second);
  out.size = s.dir ? 0 : clamped(off_t(s.size));
  if (!s.dir && !writing_.empty())
    if (auto it = writing_.find(s.id); it != writing_.end()) out.size = it->second.listed;
  dos_time_of(s.mtime, out.time, out.date);
  out.where = 0;
  out.slot = i;
  return true;
}

void HostDrive::refresh() {
  ++epoch_;
  if (watch_fd_ >= 0) take_events();
}

void HostDrive::take_events() {
  // Per directory and name: the last event that made or removed the name (0: none) and whether
  // anything else happened to it. The drive's own changes are in the listings already; taken
  // again they change nothing, whatever came between.
  struct Change {
    uint32_t last = 0;
    bool touched = false;
  };
  std::map<std::string, std::map<std::string, Change>> changes;  // by directory
  alignas(inotify_event) char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(watch_fd_, buf, sizeof buf);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {  // events were lost: every directory is read again
        for (auto& [path, d] : dirs_) d->reload = true;
        continue;
      }
      auto it = by_watch_.find(e->wd);
      if (it == by_watch_.end()) continue;
      for (Dir* d : it->second) {
        if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) d->reload = true;
        if (e->len == 0) continue;
        Change& c = changes[d->path][e->name];
        if (e->mask & kNameEvents)
          c.last = e->mask & kNameEvents;
        else
          c.touched = true;
      }
      if (e->mask & IN_IGNORED) {  // the watch is gone with its directory: times check it now
        for (Dir* d : it->second) d->wd = -1;
        by_watch_.erase(it);
      }
    }
    if (size_t(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buf) break;  // the queue is empty
  }
  for (auto& [path, names] : changes) {
    auto found = dirs_.find(path);
    if (found == dirs_.end() || found->second->reload) continue;  // gone, or read whole before its next use
    Dir* d = found->second.get();
    std::vector<Listed> added;
    for (auto& [name, c] : names) {
      auto it = d->by_host.find(name);
      if (c.last & (IN_DELETE | IN_MOVED_FROM)) {
        if (it != d->by_host.end()) free_slot(*d, it->second);
      } else if (it != d->by_host.end()) {
        d->slots[it->second].known = false;
      } else if (c.last & (IN_CREATE | IN_MOVED_TO)) {
        struct stat st;
        if (::lstat(join(d->path, name).c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
          added.emplace_back(name, S_ISDIR(st.st_mode));
      }
    }
    add_new(*d, std::move(added));
  }
}

bool HostDrive::scan(const std::string& dir, uint32_t from, const NameFilter& wanted, const Visit& visit) {
  Dir* d = dir_at(dir);
  if (!d) return false;
  for (uint32_t i = from; i < d->slots.size(); ++i) {
    if ((i & 1023) == 1023 && stopping()) return false;
    if (d->slots[i].host.empty() || (wanted && !wanted(d->slots[i].name))) continue;
    DosEntry e;
    if (details(*d, i, e) && !visit(e)) return true;
  }
  return true;
}

std::optional<DosEntry> HostDrive::find(const std::string& dir, const std::string& name) {
  Dir* d = dir_at(dir);
  if (!d) return std::nullopt;
  auto it = d->by_name.find(name);
  DosEntry e;
  if (it == d->by_name.end() || !details(*d, it->second, e)) return std::nullopt;
  return e;
}

bool HostDrive::dir_time(const std::string& dir, uint16_t& time, uint16_t& date) {
  Dir* d = dir_at(dir);
  if (!d) return false;
  if (d->wd >= 0 && !d->timed) {  // with a watch, the times are read when first asked for
    struct stat st;
    if ((d->path == root_ ? ::stat(d->path.c_str(), &st) : ::lstat(d->path.c_str(), &st)) != 0) return false;
    d->mtime_ns = nanoseconds(st.st_mtim);
    d->timed = true;
  }
  dos_time_of(d->mtime_ns / 1000000000, time, date);
  return true;
}

// --- attributes ---

uint8_t HostDrive::stored_attributes(const std::string& path, int fd, FileId id, uint8_t fallback) {
  if (auto it = attrs_.find(id); it != attrs_.end()) return it->second;
  if (settings_.xattrs) {
    char text[16] = {};
    const ssize_t n = fd >= 0 ? ::fgetxattr(fd, kAttributeName, text, sizeof text - 1)
                              : ::lgetxattr(path.c_str(), kAttributeName, text, sizeof text - 1);
    char* end = nullptr;
    if (n >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
      const unsigned long v = std::strtoul(text + 2, &end, 16);
      if (end == text + n && v <= 0xFF) return uint8_t(v & kKeptAttributes);
    }
  }
  return fallback;
}

void HostDrive::keep_attributes(const std::string& path, int fd, FileId id, uint8_t fallback, uint8_t attr) {
  const uint8_t bits = attr & kKeptAttributes;
  if (settings_.xattrs) {
    int r;
    if (bits == fallback) {
      r = fd >= 0 ? ::fremovexattr(fd, kAttributeName) : ::lremovexattr(path.c_str(), kAttributeName);
      if (r != 0 && errno == ENODATA) r = 0;
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "0x%02x", bits);
      r = fd >= 0 ? ::fsetxattr(fd, kAttributeName, text, 4, 0) : ::lsetxattr(path.c_str(), kAttributeName, text, 4, 0);
    }
    if (r == 0) {
      attrs_.erase(id);
      return;
    }
  }
  // No extended attribute here (the file system takes none, or not from us): kept in memory.
  if (bits == fallback)
    attrs_.erase(id);
  else
    attrs_[id] = bits;
}

void HostDrive::mark_written(int fd, FileId id, const std::string& path, uint8_t attr) {
  keep_attributes(path, fd, id, default_attributes(base_name(path), false), attr);
}

DosResult<> HostDrive::set_attributes(const DosEntry& e, uint8_t attr) {
  struct stat st;
  if (::lstat(e.host.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) return kErrorAccessDenied;
  const bool dir = S_ISDIR(st.st_mode);
  const FileId id{st.st_dev, st.st_ino};
  const uint8_t fallback = default_attributes(base_name(e.host), dir);
  if (dir) {
    keep_attributes(e.host, -1, id, fallback, attr);
  } else {
    if (st.st_nlink > 1) return kErrorAccessDenied;
    // The extended attribute is written while the file may be written.
    const bool read_only = attr & kAttrReadOnly;
    if (!read_only && ::chmod(e.host.c_str(), st.st_mode | S_IWUSR) != 0) return kErrorAccessDenied;
    keep_attributes(e.host, -1, id, fallback, attr);
    if (read_only && ::chmod(e.host.c_str(), st.st_mode & ~mode_t(0222)) != 0) return kErrorAccessDenied;
  }
  if (auto [d, i] = slot_of(e.host); d) d->slots[i].known = false;
  return {};
}

// --- changes ---

DosResult<> HostDrive::make_dir(const std::string& dir, const std::string& name) {
  Dir* d = dir_at(dir);
  const std::string host_name = host_of_dos(name);
  if (!d || ::mkdir(join(dir, host_name).c_str(), 0777) != 0) return kErrorAccessDenied;
  Slot s;
  s.host = host_name;
  s.name = name;
  s.dir = true;
  place(*d, std::move(s));
  changed(*d);
  return {};
}

DosResult<> HostDrive::remove_dir(const std::string&, const DosEntry& e) {
  // The host directory must be empty, also of entries DOS cannot see.
  auto [d, i] = slot_of(e.host);
  if (::rmdir(e.host.c_str()) != 0) return kErrorAccessDenied;
  if (d) {
    attrs_.erase(d->slots[i].id);
    free_slot(*d, i);
    changed(*d);
  }
  drop_dirs(e.host);
  return {};
}

DosResult<> HostDrive::remove(const std::string&, const DosEntry& e) {
  auto [d, i] = slot_of(e.host);
  if (::unlink(e.host.c_str()) != 0) return kErrorAccessDenied;
  if (d) {
    attrs_.erase(d->slots[i].id);
    free_slot(*d, i);
    changed(*d);
  }
  return {};
}

DosResult<std::string> HostDrive::rename(const std::string&, const DosEntry& e, const std::string& to_dir,
                                         const std::string& name) {
  const std::string host_name = host_of_dos(name);
  const std::string target = join(to_dir, host_name);
  // Both listings read first; reading one may let the other go (when its directory has gone), so
  // each is then taken again by its path.
  dir_at(to_dir);
  slot_of(e.host);
  if (::renameat2(AT_FDCWD, e.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) return kErrorAccessDenied;
  auto kept = [&](const std::string& path) {
    auto it = dirs_.find(path);
    return it == dirs_.end() || it->second->reload ? nullptr : it->second.get();
  };
  Dir* to = kept(to_dir);
  Dir* from = kept(parent_of(e.host));
  uint32_t i = 0;
  if (from) {
    auto it = from->by_host.find(base_name(e.host));
    if (it == from->by_host.end())
      from = nullptr;
    else
      i = it->second;
  }
  // A directory's listings, and those below it, go with it.
  if (e.attr & kAttrDirectory) {
    std::vector<std::unique_ptr<Dir>> moved;
    if (auto it = dirs_.find(e.host); it != dirs_.end()) {
      moved.push_back(std::move(it->second));
      dirs_.erase(it);
    }
    const std::string prefix = below(e.host);
    for (auto it = dirs_.lower_bound(prefix); it != dirs_.end() && it->first.compare(0, prefix.size(), prefix) == 0;) {
      moved.push_back(std::move(it->second));
      it = dirs_.erase(it);
    }
    for (auto& d : moved) {
      d->path = target + d->path.substr(e.host.size());
      drop_dirs(d->path);
      dirs_[d->path] = std::move(d);
    }
  }
  if (from) {
    Slot s = from->slots[i];
    from->by_name.erase(s.name);
    from->by_host.erase(s.host);
    s.host = host_name;
    s.name = name;
    if (from == to) {  // renamed in place: it keeps its slot
      from->by_name[name] = i;
      from->by_host[host_name] = i;
      from->slots[i] = std::move(s);
    } else {
      from->slots[i] = Slot{};
      from->free.insert(i);
      if (to) place(*to, std::move(s));
    }
    changed(*from);
    if (to && to != from) changed(*to);
  } else if (to) {
    to->reload = true;  // the entry came from a listing no longer kept: the target is read again
  }
  return target;
}

std::unique_ptr<DriveFile> HostDrive::open(const DosEntry& e, uint8_t access) {
  static const int flags[3] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int fd = ::open(e.host.c_str(), flags[access > 2 ? 0 : access] | kOpenFlags);
  if (fd < 0) return nullptr;
  // Only a regular file; one with another hard link only for reading (a link made since the
  // listing included).
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (access != 0 && st.st_nlink > 1)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<File>(*this, fd, FileId{st.st_dev, st.st_ino}, e.host, access != 0, e.attr,
                                clamped(st.st_size));
}

std::unique_ptr<DriveFile> HostDrive::create(const std::string& dir, const std::string& name, const DosEntry* existing,
                                             uint8_t attr, std::string& key) {
  // A new name goes to the host as DOS spells it; O_EXCL and O_NOFOLLOW refuse any host entry of
  // that exact name that DOS cannot see (a link above all).
  Dir* d = existing ? nullptr : dir_at(dir);
  if (!existing && !d) return nullptr;
  const std::string host_name = existing ? base_name(existing->host) : host_of_dos(name);
  const std::string path = existing ? existing->host : join(dir, host_name);
  const int fd = existing ? ::open(path.c_str(), O_RDWR | kOpenFlags)
                          : ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (existing && (st.st_nlink > 1 || ::ftruncate(fd, 0) != 0))) {
    ::close(fd);
    if (!existing) ::unlink(path.c_str());
    return nullptr;
  }
  const FileId id{st.st_dev, st.st_ino};
  const uint8_t kept = uint8_t((attr & (kAttrHidden | kAttrSystem)) | kAttrArchive);
  const uint8_t fallback = default_attributes(host_name, false);
  if (existing || kept != fallback) keep_attributes(path, fd, id, fallback, kept);
  if (attr & kAttrReadOnly) ::fchmod(fd, st.st_mode & ~mode_t(0222));
  if (existing) {
    if (auto [ed, i] = slot_of(path); ed) ed->slots[i].known = false;
  } else {
    Slot s;
    s.host = host_name;
    s.name = name;
    place(*d, std::move(s));
    changed(*d);
  }
  key = path;
  return std::make_unique<File>(*this, fd, id, path, true, uint8_t(kept | (attr & kAttrReadOnly)), 0);
}

// --- files open for writing ---

HostDrive::Writing& HostDrive::writer_opened(FileId id, uint32_t size) {
  Writing& w = writing_[id];
  if (w.writers++ == 0) w.size = w.listed = size;
  return w;
}

void HostDrive::writer_closed(FileId id) {
  auto it = writing_.find(id);
  if (it == writing_.end()) return;
  it->second.listed = it->second.size;
  if (--it->second.writers == 0) writing_.erase(it);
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

}  // namespace dospc
