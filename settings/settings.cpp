/*
 * Reads and writes the player's settings through a GLib key file held in file_. Load reads the raw
 * bytes into original_ and passes them to LoadText, which parses them whole or, failing that, line
 * by line, keeping whatever reads. The outcome is recorded in damaged_, unreadable_, reason_ and
 * error_. Getters read only file_ and fall back to the caller's default through Failed, and
 * setters change only file_. Save acts on the flags from the last load: it refuses an unreadable
 * file, refuses a damaged one unless forced, and keeps the old bytes beside the file before
 * writing.
 */
#include "settings/settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <glib.h>

namespace bg {
namespace {

constexpr const char* Folder = "blastgrid";
constexpr const char* FileName = "blastgrid.conf";

// Key not there, or its whole group missing: the caller's default, quietly.
bool IsAbsent(const GError* error) {
  // Any other error, such as a value of the wrong type, makes Failed write a problem line; error
  // must not be null.
  return error->domain == G_KEY_FILE_ERROR && (error->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND ||
                                               error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND);
}

std::string EnvDir(const char* name) {
  const char* value = std::getenv(name);
  // Relative values are to be ignored, as if unset.
  return value && value[0] == '/' ? value : "";
}

// The whole file; false with errno's reason when it cannot be read.
bool ReadWhole(const std::string& path, std::string& out, int& failure) {
  // O_CLOEXEC keeps the descriptor from passing to any program this process executes.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failure = errno;
    return false;
  }
  char buffer[4096];
  while (true) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A zero-byte read is end of file, while EINTR only repeats the read instead of failing.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      close(fd);
      return false;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return true;
}

// g_file_set_contents writes a temporary file beside the target and renames it.
bool WriteWhole(const std::string& path, std::string_view data, std::string* error) {
  GError* failure = nullptr;
  if (g_file_set_contents(path.c_str(), data.data(), static_cast<gssize>(data.size()), &failure))
    return true;
  if (error) *error = path + ": cannot be written (" + g_strerror(failure->code) + ")";
  g_error_free(failure);
  return false;
}

// Whether text reads as a key file on its own.
bool Parses(const std::string& text) {
  // A throwaway key file, so that probing a line never disturbs file_.
  GKeyFile* probe = g_key_file_new();
  const bool ok =
      g_key_file_load_from_data(probe, text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  g_key_file_free(probe);
  return ok;
}

}  // namespace

std::string SettingsPath() {
  std::string base = EnvDir("XDG_CONFIG_HOME");
  if (base.empty()) {
    std::string home = EnvDir("HOME");
    if (home.empty()) home = g_get_home_dir();
    base = home + "/.config";
  }
  return base + "/" + Folder + "/" + FileName;
}

Settings::Settings() : file_(g_key_file_new()) {}

Settings::~Settings() { g_key_file_free(file_); }

bool Settings::Load(const std::string& path) {
  // Every field is reset first, so nothing from an earlier Load survives a second one.
  g_key_file_free(file_);
  file_ = g_key_file_new();
  path_ = path;
  error_.clear();
  reason_.clear();
  original_.clear();
  damaged_ = unreadable_ = false;
  int failure = 0;
  if (!ReadWhole(path, original_, failure)) {
    // A missing file counts as success with no keys; path_ is already set, so Save later creates
    // the file there.
    if (failure == ENOENT) return true;
    reason_ = std::string("cannot be read (") + std::strerror(failure) + ")";
    error_ = path + ": " + reason_;
    unreadable_ = damaged_ = true;
    original_.clear();
    return false;
  }
  LoadText(original_);
  if (!damaged_) return true;
  error_ = path + ": " + reason_;
  return false;
}

void Settings::LoadText(std::string_view text) {
  g_key_file_free(file_);
  file_ = g_key_file_new();
  damaged_ = false;
  reason_.clear();
  // Editors on some systems start the file with a byte-order mark; GLib refuses it.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // A clean parse leaves damaged_ false and reason_ empty.
  if (g_key_file_load_from_data(file_, text.data(), text.size(), G_KEY_FILE_KEEP_COMMENTS, nullptr))
    return;
  // GLib refuses the whole file for one bad line: keep every line that reads.
  std::string kept, group;
  int dropped = 0, first = 0, number = 0;
  // number counts lines from 0 and first is 1-based. For "[player]\nname=A\noops\n", the header
  // parses and becomes group, "name=A" fails alone but parses after "[player]" so it is kept, and
  // "oops" fails both ways, giving dropped 1 and first 3.
  for (std::size_t start = 0; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string line(text.substr(start, end - start));
    start = end + 1;
    const std::size_t lead = line.find_first_not_of(" \t");
    const bool header = lead != std::string::npos && line[lead] == '[';
    // A key line on its own fails here, because it sits outside any group, so it is tried again
    // under the last good header.
    if (Parses(line)) {
      // A comment, a blank line or a group's header.
      if (header) group = line;
      kept += line + "\n";
    } else if (header) {
      // The keys under a broken header belong to no group we know.
      group.clear();
      // Only the first dropped line's number is stored, and every dropped line is counted.
      if (dropped++ == 0) first = number + 1;
    } else if (!group.empty() && Parses(group + "\n" + line)) {
      kept += line + "\n";
    } else {
      if (dropped++ == 0) first = number + 1;
    }
  }
  g_key_file_free(file_);
  file_ = g_key_file_new();
  // If the kept lines still do not load together, every value falls back to its default.
  if (!g_key_file_load_from_data(file_, kept.data(), kept.size(), G_KEY_FILE_KEEP_COMMENTS,
                                 nullptr)) {
    g_key_file_free(file_);
    file_ = g_key_file_new();
  }
  damaged_ = true;
  // Never the line itself: it may hold anything, escape sequences included.
  reason_ = "line " + std::to_string(first) + " is not a setting";
  if (dropped > 1) reason_ += " (nor are " + std::to_string(dropped - 1) + " more)";
  reason_ += "; the other lines are read";
}

bool Settings::Failed(GError* error, const char* group, const char* key, const char* what,
                      std::string* problem) const {
  if (!error) return false;
  if (!IsAbsent(error) && problem)
    *problem = (path_.empty() ? SettingsPath() : path_) + ": [" + group + "] " + key + ": " + what +
               ", using the default";
  g_error_free(error);
  return true;
}

std::string Settings::GetString(const char* group, const char* key,
                                const std::string& fallback) const {
  // No GError is asked for, so any failure gives the fallback and reports nothing.
  gchar* value = g_key_file_get_string(file_, group, key, nullptr);
  if (!value) return fallback;
  std::string result = value;
  g_free(value);
  return result;
}

bool Settings::GetBool(const char* group, const char* key, bool fallback,
                       std::string* problem) const {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file_, group, key, &error);
  return Failed(error, group, key, "not true or false", problem) ? fallback : value != FALSE;
}

int Settings::GetInt(const char* group, const char* key, int fallback, std::string* problem) const {
  GError* error = nullptr;
  const gint value = g_key_file_get_integer(file_, group, key, &error);
  return Failed(error, group, key, "not a whole number", problem) ? fallback : value;
}

std::vector<int> Settings::GetIntList(const char* group, const char* key,
                                      const std::vector<int>& fallback,
                                      std::string* problem) const {
  GError* error = nullptr;
  gsize length = 0;
  gint* values = g_key_file_get_integer_list(file_, group, key, &length, &error);
  if (Failed(error, group, key, "not a list of whole numbers", problem)) return fallback;
  // length comes from GLib, and the array is freed only after it has been copied.
  std::vector<int> result(values, values + length);
  g_free(values);
  return result;
}

std::vector<std::string> Settings::GetStringList(const char* group, const char* key) const {
  gsize length = 0;
  gchar** values = g_key_file_get_string_list(file_, group, key, &length, nullptr);
  if (!values) return {};
  std::vector<std::string> result(values, values + length);
  g_strfreev(values);
  return result;
}

bool Settings::Has(const char* group, const char* key) const {
  return g_key_file_has_key(file_, group, key, nullptr);
}

void Settings::SetString(const char* group, const char* key, const std::string& value) {
  g_key_file_set_string(file_, group, key, value.c_str());
}

void Settings::SetBool(const char* group, const char* key, bool value) {
  g_key_file_set_boolean(file_, group, key, value);
}

void Settings::SetInt(const char* group, const char* key, int value) {
  g_key_file_set_integer(file_, group, key, value);
}

void Settings::SetIntList(const char* group, const char* key, const std::vector<int>& value) {
  std::vector<gint> copy(value.begin(), value.end());
  g_key_file_set_integer_list(file_, group, key, copy.data(), copy.size());
}

void Settings::SetStringList(const char* group, const char* key,
                             const std::vector<std::string>& value) {
  std::vector<const gchar*> items;
  for (const std::string& v : value) items.push_back(v.c_str());
  // The pointers refer into value's strings, which live until this call returns.
  g_key_file_set_string_list(file_, group, key, items.data(), items.size());
}

bool Settings::Save(std::string* error, bool force) {
  // A Settings that never loaded writes to the default path.
  if (path_.empty()) path_ = SettingsPath();
  kept_.clear();
  // This is checked before force, so forcing can never replace a file whose bytes were not read.
  if (unreadable_) {
    // What we could not read we cannot keep: the file stays as it is.
    if (error) *error = path_ + ": " + reason_ + ", so it is left as it is";
    return false;
  }
  if (damaged_ && !force) {
    if (error) *error = path_ + ": " + reason_ + "; left as it is";
    return false;
  }
  gchar* folder = g_path_get_dirname(path_.c_str());
  // 0700 makes a new folder usable by its owner alone.
  const bool made = g_mkdir_with_parents(folder, 0700) == 0;
  g_free(folder);
  if (!made) {
    if (error) *error = path_ + ": cannot create its folder";
    return false;
  }
  // The file as it was goes beside it first, under a name that says why.
  if (damaged_) {
    std::string copy = path_ + ".damaged";
    // This tries ".damaged", then ".damaged-2" and upward. After ".damaged-99" it stops looking
    // and uses that name whether or not it exists.
    for (int n = 2; g_file_test(copy.c_str(), G_FILE_TEST_EXISTS) && n < 100; ++n)
      copy = path_ + ".damaged-" + std::to_string(n);
    // The old bytes are written first, so if the main write then fails they are still on disk.
    if (!WriteWhole(copy, original_, error)) return false;
    kept_ = copy;
  }
  gsize length = 0;
  gchar* data = g_key_file_to_data(file_, &length, nullptr);
  const bool written = WriteWhole(path_, std::string_view(data, length), error);
  g_free(data);
  if (!written) return false;
  // The file now matches file_, so a later Save needs no force; kept_ still names the copy.
  damaged_ = false;
  error_.clear();
  reason_.clear();
  return true;
}

}  // namespace bg
