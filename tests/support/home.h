// A fresh home folder per player, so every run starts with no settings, and
// the environment that runs a program in it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bg::testing {

class Home {
 public:
  explicit Home(const std::string& name) {
    std::string pattern = std::string(BG_TEST_TMP) + "/home-" + name + "-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~Home() { std::filesystem::remove_all(path_); }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;

  const std::string& Path() const { return path_; }
  std::string Settings() const { return path_ + "/.config/blastgrid/blastgrid.conf"; }
  // SDL's dummy drivers unless extra says otherwise; later entries win.
  std::vector<std::string> Env(const std::string& avahi,
                               std::vector<std::string> extra = {}) const {
    std::vector<std::string> env = {"HOME=" + path_, "XDG_CONFIG_HOME=", avahi,
                                    "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    for (const std::string& e : extra) {
      const std::string name = e.substr(0, e.find('=') + 1);
      std::erase_if(env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
      env.push_back(e);
    }
    return env;
  }

 private:
  std::string path_;
};

}  // namespace bg::testing
