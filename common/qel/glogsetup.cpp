#include "qel/glogsetup.h"

#include <glog/logging.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

#include "qel/text.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

std::mutex& SetupMutex() {
  static std::mutex mutex;
  return mutex;
}

// glog reads each GLOG_ variable once, when it is loaded; a host that sets
// one later (setenv before it starts the libraries) would keep glog's
// default. So the variables are read again here, the way glog reads them.
// False when the variable is not set.
bool FromEnvironment(const char* variable, bool* flag) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return false;
  *flag = std::memchr("tTyY1\0", value[0], 6) != nullptr;
  return true;
}

bool FromEnvironment(const char* variable, int32_t* flag) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return false;
  *flag = static_cast<int32_t>(std::strtol(value, nullptr, 10));
  return true;
}

bool FromEnvironment(const char* variable, uint32_t* flag) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return false;
  *flag = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
  return true;
}

bool IsDigits(const std::string& text, size_t begin, size_t count) {
  if (begin + count > text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(begin),
                     text.begin() + static_cast<std::ptrdiff_t>(begin + count),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `name`, from position `at`, is glog's "YYYYMMDD-HHMMSS.<pid>"
// followed by a file-name extension (letters, digits and "_").
bool IsStampAndExtension(const std::string& name, size_t at) {
  if (!IsDigits(name, at, 8) || name[at + 8] != '-' || !IsDigits(name, at + 9, 6)) return false;
  size_t i = at + 15;
  if (i >= name.size() || name[i] != '.' || !IsDigits(name, ++i, 1)) return false;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(i), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
  });
}

// A file of the libraries' own set-up in "./qellog": "INFO_", "WARNING_" or
// "ERROR_", glog's stamp, any extension (the bridge's and the client
// core's share the folder).
bool IsQellogFile(const std::string& name, const std::string&) {
  for (const char* severity : {"INFO_", "WARNING_", "ERROR_"}) {
    size_t length = std::strlen(severity);
    if (name.compare(0, length, severity) == 0) return IsStampAndExtension(name, length);
  }
  return false;
}

// A file glog named itself in GLOG_log_dir for this set-up:
// "<program>.<host>.<user>.log.<SEVERITY>.<stamp><extension>". The folder
// may hold other programs' logs, so only this extension counts.
bool IsLogDirFile(const std::string& name, const std::string& extension) {
  if (extension.empty() || name.size() <= extension.size() ||
      name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
    return false;
  }
  for (const char* severity : {".log.INFO.", ".log.WARNING.", ".log.ERROR."}) {
    size_t at = name.find(severity);
    if (at != std::string::npos && IsStampAndExtension(name, at + std::strlen(severity))) return true;
  }
  return false;
}

struct LogFile {
  fs::path path;
  fs::file_time_type written;
  std::uintmax_t size;
  int severity;  // index into kSeverityMarks
};

// How a log file's name shows its severity, in the libraries' folder and
// under GLOG_log_dir.
constexpr const char* kSeverityMarks[][2] = {
    {"INFO_", ".log.INFO."}, {"WARNING_", ".log.WARNING."}, {"ERROR_", ".log.ERROR."}};

int SeverityOf(const std::string& name) {
  for (int i = 0; i < 3; ++i) {
    if (name.rfind(kSeverityMarks[i][0], 0) == 0 || name.find(kSeverityMarks[i][1]) != std::string::npos)
      return i;
  }
  return 0;
}

// Where and how the log files are swept; set by StartGlog.
struct SweepSettings {
  std::string folder;
  std::string extension;
  bool (*isLogFile)(const std::string&, const std::string&) = nullptr;
  std::uintmax_t bound = kLogKeepBytes;
};

SweepSettings& Sweep() {
  // Never destroyed: glog may still write while statics go away.
  static SweepSettings* settings = new SweepSettings;
  return *settings;
}

// Removes the log files of the folder older than kLogKeepDays, then the
// oldest ones until the rest take at most `bound`. glog's own clean-up only
// removes files of the extension and severity that happens to write, and
// never by size; this sweep keeps the whole folder bounded. A link is never
// followed: it is neither removed nor counted, nor is what it points to.
// With keepNewest the newest file of each severity stays whatever its age
// or size: it is the one being written. Failures are ignored: a file that
// stays is tried again next time.
void SweepLogFolder(const SweepSettings& settings, std::uintmax_t bound, bool keepNewest) {
  std::error_code ec;
  std::vector<LogFile> files;
  for (fs::directory_iterator it(settings.folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fileEc;
    const fs::file_status status = it->symlink_status(fileEc);
    if (fileEc || !fs::is_regular_file(status)) continue;
    const std::string name = it->path().filename().string();
    if (!settings.isLogFile(name, settings.extension)) continue;
    LogFile file{it->path(), it->last_write_time(fileEc), 0, SeverityOf(name)};
    if (fileEc) continue;
    file.size = it->file_size(fileEc);
    if (!fileEc) files.push_back(file);
  }
  std::sort(files.begin(), files.end(),
            [](const LogFile& a, const LogFile& b) { return a.written > b.written; });
  const auto oldest = fs::file_time_type::clock::now() - std::chrono::hours(24 * kLogKeepDays);
  std::uintmax_t kept = 0;
  bool full = false;
  bool newestSeen[3] = {false, false, false};
  for (const LogFile& file : files) {
    if (keepNewest && !newestSeen[file.severity]) {
      newestSeen[file.severity] = true;
      kept += file.size;
      continue;
    }
    full = full || file.written < oldest || kept + file.size > bound;
    if (!full) {
      kept += file.size;
      continue;
    }
    std::error_code removeEc;
    fs::remove(file.path, removeEc);
  }
}

// glog's file logger of one severity, with a sweep each time it starts a
// new file: the folder stays bounded while the process runs, not only from
// one start to the next. The sweep leaves room for the new file to grow to
// its size bound. glog calls Write under its own lock, so sweeps never
// overlap, and a sweep writes no log line.
class SweepingLogger : public google::base::Logger {
 public:
  explicit SweepingLogger(google::base::Logger* file) : file_(file) {}
  void Write(bool forceFlush, time_t timestamp, const char* message, size_t length) override {
    const std::uint32_t before = file_->LogSize();
    file_->Write(forceFlush, timestamp, message, length);
    if (file_->LogSize() < before) {
      const SweepSettings& settings = Sweep();
      // glog's own reading of the size bound, in MiB.
      const std::uintmax_t fileBound =
          static_cast<std::uintmax_t>(FLAGS_max_log_size > 0 && FLAGS_max_log_size < 4096 ? FLAGS_max_log_size
                                                                                          : 1)
          << 20;
      SweepLogFolder(settings, settings.bound > fileBound ? settings.bound - fileBound : 0, true);
    }
  }
  void Flush() override { file_->Flush(); }
  std::uint32_t LogSize() override { return file_->LogSize(); }

 private:
  google::base::Logger* file_;  // glog's own, owned by glog
};

// QEL_LOG_KEEP_MB, else kLogKeepBytes.
std::uintmax_t FolderBound() {
  uint32_t megabytes = 0;
  if (FromEnvironment("QEL_LOG_KEEP_MB", &megabytes) && megabytes > 0)
    return static_cast<std::uintmax_t>(megabytes) << 20;
  return kLogKeepBytes;
}

}  // namespace

bool StartGlog(const std::string& programName, const char* extension, int stderrLevel) {
  std::lock_guard<std::mutex> lock(SetupMutex());
  // A second InitGoogleLogging would abort the process.
  if (google::IsGoogleLoggingInitialized()) return false;
  // glog keeps the pointer it is given for its whole life.
  static std::string* name = new std::string();
  *name = programName;
  google::InitGoogleLogging(name->c_str());
  const std::string ext = extension != nullptr ? extension : "";

  if (stderrLevel < google::GLOG_INFO) stderrLevel = google::GLOG_INFO;
  if (stderrLevel > google::GLOG_FATAL) stderrLevel = google::GLOG_FATAL;
  if (!FromEnvironment("GLOG_stderrthreshold", &FLAGS_stderrthreshold)) FLAGS_stderrthreshold = stderrLevel;
  if (!FromEnvironment("GLOG_logtostderr", &FLAGS_logtostderr)) FLAGS_logtostderr = false;
  if (!FromEnvironment("GLOG_alsologtostderr", &FLAGS_alsologtostderr)) FLAGS_alsologtostderr = false;
  if (!FromEnvironment("GLOG_minloglevel", &FLAGS_minloglevel)) FLAGS_minloglevel = google::GLOG_INFO;
  if (!FromEnvironment("GLOG_colorlogtostderr", &FLAGS_colorlogtostderr)) FLAGS_colorlogtostderr = true;
  if (!FromEnvironment("GLOG_logbufsecs", &FLAGS_logbufsecs)) FLAGS_logbufsecs = 0;
  if (!FromEnvironment("GLOG_max_log_size", &FLAGS_max_log_size)) FLAGS_max_log_size = 100;
  if (!FromEnvironment("GLOG_stop_logging_if_full_disk", &FLAGS_stop_logging_if_full_disk)) {
    FLAGS_stop_logging_if_full_disk = true;
  }
  SweepSettings& sweep = Sweep();
  sweep.extension = ext;
  sweep.bound = FolderBound();
  const char* logDir = std::getenv("GLOG_log_dir");
  if (logDir != nullptr && *logDir != '\0') {
    // glog's clean-up finds its files only under a folder name that ends
    // in "/".
    FLAGS_log_dir = logDir;
    if (FLAGS_log_dir.back() != '/') FLAGS_log_dir += '/';
    sweep.folder = FLAGS_log_dir;
    sweep.isLogFile = &IsLogDirFile;
    SweepLogFolder(sweep, sweep.bound, false);
  } else {
    if (!IsDirectory("./qellog")) CreateDirectories("./qellog");  // a failure leaves glog to report it
    sweep.folder = "./qellog";
    sweep.isLogFile = &IsQellogFile;
    SweepLogFolder(sweep, sweep.bound, false);
    google::SetLogDestination(google::GLOG_INFO, "./qellog/INFO_");
    google::SetLogDestination(google::GLOG_WARNING, "./qellog/WARNING_");
    google::SetLogDestination(google::GLOG_ERROR, "./qellog/ERROR_");
  }
  google::SetLogFilenameExtension(ext.c_str());
  // glog owns these and deletes them at its shutdown.
  for (int severity : {google::GLOG_INFO, google::GLOG_WARNING, google::GLOG_ERROR})
    google::base::SetLogger(severity, new SweepingLogger(google::base::GetLogger(severity)));
  // While the process runs, glog removes files of its own older than that.
  google::EnableLogCleaner(kLogKeepDays);
  return true;
}

void StopGlog() {
  std::lock_guard<std::mutex> lock(SetupMutex());
  if (!google::IsGoogleLoggingInitialized()) return;
  google::DisableLogCleaner();
  google::ShutdownGoogleLogging();
}

}  // namespace qel
