// Fake power-supply classes for the tests and the fuzzer, laid out as sysfs
// does, and the shared table of which battery of a class is the machine's
// battery 0 (the reader's tests and the installed has-battery's take it alike).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace battery_watch::testing {

// Attribute name to content, such as {"type", "Battery\n"}.
using Attributes = std::map<std::string, std::string>;

// Returns `base` with `changes` written over it and `removals` taken out.
Attributes with(Attributes base, const Attributes& changes,
                const std::vector<std::string>& removals = {});

// A laptop battery that reports energy as most do: 50 Wh when full, `percent` left.
Attributes laptopBattery(std::string_view status, int percent);

// What stands where a file or a supply's folder should be, for the trees that
// sysfs never makes but the reader must survive.
enum class Odd { Empty, Folder, DanglingLink, LinkLoop, Fifo, File };

// A power-supply class under a sysfs root, laid out as the kernel does: each
// supply a folder under devices/ holding its attributes, and an entry in
// class/power_supply that is a symlink to it. Nothing here fails a test: a
// tree that cannot be made shows up as a read that fails, which the tests
// (and the fuzzer, which makes clashing names on purpose) check anyway.
class PowerSupplyTree {
 public:
  // Makes <sysfsRoot>/class/power_supply, empty.
  explicit PowerSupplyTree(std::filesystem::path sysfsRoot);

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path classPath() const { return root_ / "class/power_supply"; }
  // The path of an attribute as the reader names it, through the class entry.
  std::string attributePath(const std::string& supply, const std::string& attribute) const;

  // Adds a supply: a device folder and a class entry linking to it, or, with
  // `asFolder`, a plain folder in the class itself.
  const PowerSupplyTree& add(const std::string& supply, const Attributes& attributes,
                             bool asFolder = false) const;
  // The mains supply of a laptop, offline.
  const PowerSupplyTree& addMains(const std::string& supply = "AC") const;
  // A class entry that is no supply folder: a link to nowhere, a link to
  // itself, or a plain file.
  void addOddEntry(const std::string& supply, Odd odd) const;

  // Replaces one attribute with one rename(), so that a reader running at the
  // same time sees the old content or the new, never half of it.
  void set(const std::string& supply, const std::string& attribute, std::string_view content) const;
  // Puts something odd where the attribute's file should be.
  void make(const std::string& supply, const std::string& attribute, Odd odd) const;
  // Takes a supply's class entry and its device folder away.
  void removeSupply(const std::string& supply) const;

  // Empties the class and the devices; removeClass() takes the class folder itself away and
  // classIsAFile() puts a file in its place.
  void clear() const;
  void removeClass() const;
  void classIsAFile() const;

 private:
  std::filesystem::path folderOf(const std::string& supply) const;

  std::filesystem::path root_;
};

// A power-supply class of peripherals' batteries (scope "Device") and laptops'
// batteries under the names their drivers give, and the one that is the
// machine's battery number 0. The reader and the install's shell check of a
// battery must agree on each.
struct BatteryChoice {
  struct Supply {
    std::string name;
    std::string scope;  // the scope file's content; kNoScope: none
  };
  // A FIFO where the scope file should be, which a read must not wait on.
  static constexpr std::string_view kFifoScope = "(fifo)";
  static constexpr std::string_view kNoScope = "";

  std::string what;
  std::vector<Supply> supplies;  // each a discharging battery at 10 %, beside an offline AC
  std::string battery;           // battery number 0; "" for none
};
const std::vector<BatteryChoice>& batteryChoices();

// Empties `tree` and lays out `choice`.
void layOut(const PowerSupplyTree& tree, const BatteryChoice& choice);

}  // namespace battery_watch::testing
