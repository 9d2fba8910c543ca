#include "settings/settings.h"

#include <cstdlib>

#include <glib.h>

namespace bg {
namespace {

constexpr const char* Folder = "blastgrid";
constexpr const char* FileName = "blastgrid.conf";

// Key not there, or its whole group missing: the caller's default, quietly.
bool IsAbsent(const GError* error) {
  return error->domain == G_KEY_FILE_ERROR && (error->code == G_KEY_FILE_ERROR_KEY_NOT_FOUND ||
                                               error->code == G_KEY_FILE_ERROR_GROUP_NOT_FOUND);
}

std::string EnvDir(const char* name) {
  const char* value = std::getenv(name);
  // Relative values are to be ignored, as if unset.
  return value && value[0] == '/' ? value : "";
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
  g_key_file_free(file_);
  file_ = g_key_file_new();
  path_ = path;
  error_.clear();
  damaged_ = false;
  GError* error = nullptr;
  if (g_key_file_load_from_file(file_, path.c_str(), G_KEY_FILE_KEEP_COMMENTS, &error)) return true;
  const bool missing = error->domain == G_FILE_ERROR && error->code == G_FILE_ERROR_NOENT;
  if (!missing) {
    error_ = path + ": " + error->message;
    damaged_ = true;
  }
  g_error_free(error);
  // A half-read file must not leak values: start again from nothing.
  g_key_file_free(file_);
  file_ = g_key_file_new();
  return missing;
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
  std::vector<int> result(values, values + length);
  g_free(values);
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

bool Settings::Save(std::string* error, bool force) {
  if (path_.empty()) path_ = SettingsPath();
  if (damaged_ && !force) {
    if (error) *error = path_ + ": damaged, left as it is";
    return false;
  }
  gchar* folder = g_path_get_dirname(path_.c_str());
  const bool made = g_mkdir_with_parents(folder, 0700) == 0;
  g_free(folder);
  if (!made) {
    if (error) *error = path_ + ": cannot create its folder";
    return false;
  }
  gsize length = 0;
  gchar* data = g_key_file_to_data(file_, &length, nullptr);
  GError* failure = nullptr;
  // g_file_set_contents writes a temporary file beside the target and renames it.
  const bool written =
      g_file_set_contents(path_.c_str(), data, static_cast<gssize>(length), &failure);
  g_free(data);
  if (!written) {
    if (error) *error = path_ + ": " + failure->message;
    g_error_free(failure);
    return false;
  }
  damaged_ = false;
  error_.clear();
  return true;
}

}  // namespace bg
