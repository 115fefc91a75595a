// Stands in for notify-send: appends one line saying how it was started (its
// arguments, streams, descriptors, blocked and ignored signals) to $RECORD_FILE, after
// $RECORD_SLEEP_MS milliseconds (only on every Nth start when $RECORD_SLOW_EVERY is N), and exits
// with $RECORD_EXIT. Descriptors above 2 that it finds open are listed as extra, but for those in
// $RECORD_IGNORE_FDS (",3,7,"): what the test runner itself was given.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string target(int fd) {
  char link[256];
  const ssize_t size =
      ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
  return size < 0 ? "closed" : std::string(link, static_cast<size_t>(size));
}

// The hex mask of a "SigBlk:"-like line of /proc/self/status.
std::string signalMask(const char* field) {
  std::string status;
  if (FILE* file = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
      if (std::strncmp(line, field, std::strlen(field)) == 0) status = line + std::strlen(field);
    }
    std::fclose(file);
  }
  unsigned long long mask = 0;
  if (std::sscanf(status.c_str(), "%llx", &mask) != 1) return "unknown";
  // Signals 32 and 33 belong to the C library, which lets nobody change them.
  mask &= ~0x180000000ULL;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", mask);
  return hex;
}

std::string env(const char* name, const char* otherwise) {
  const char* value = std::getenv(name);
  return value ? value : otherwise;
}

}  // namespace

int main(int argc, char** argv) {
  std::string line = "argv=";
  for (int i = 0; i < argc; ++i) line += std::string("[") + argv[i] + "]";
  line += " mark=" + env("RECORD_MARK", "unset");
  line += " stdin=" + target(0) + " stdout=" + target(1) + " stderr=" + target(2);
  line += " sigblk=" + signalMask("SigBlk:") + " sigign=" + signalMask("SigIgn:");
  line += " extra=";
  const std::string ignored = env("RECORD_IGNORE_FDS", ",");
  if (DIR* fds = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(fds)) {
      const int fd = std::atoi(entry->d_name);
      const bool isIgnored = ignored.find("," + std::to_string(fd) + ",") != std::string::npos;
      if (entry->d_name[0] != '.' && fd > 2 && fd != ::dirfd(fds) && !isIgnored)
        line += entry->d_name + std::string(",");
    }
    ::closedir(fds);
  }
  line += "\n";

  const int out = ::open(env("RECORD_FILE", "/dev/null").c_str(),
                         O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  size_t starts = 1;  // this one and those recorded before it
  for (char c; out >= 0 && ::read(out, &c, 1) == 1;) starts += c == '\n';
  const auto slowEvery = static_cast<size_t>(std::atoi(env("RECORD_SLOW_EVERY", "1").c_str()));
  if (slowEvery > 0 && starts % slowEvery == 0) {
    ::usleep(static_cast<useconds_t>(std::atoi(env("RECORD_SLEEP_MS", "0").c_str()) * 1000));
  }
  if (out < 0 || ::write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    return 99;
  return std::atoi(env("RECORD_EXIT", "0").c_str());
}
