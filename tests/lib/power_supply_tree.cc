// The fake power-supply trees of power_supply_tree.h, and the table of
// battery choices.
#include "power_supply_tree.h"

#include <sys/stat.h>

#include <fstream>

namespace battery_watch::testing {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened is passed over silently. Opening a FIFO for writing would wait for
// a reader, so makeOdd() clears the path first and set() writes under another name.
void writeFile(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Puts `odd` at `path`, whatever was there.
void makeOdd(const fs::path& path, Odd odd) {
  std::error_code ignored;
  // The calls below fail on a path that is taken. A symlink is removed itself, and what it points
  // to stays.
  fs::remove_all(path, ignored);
  switch (odd) {
    case Odd::Empty:
    case Odd::File:
      writeFile(path, "");
      return;
    case Odd::Folder:
      fs::create_directory(path, ignored);
      return;
    case Odd::DanglingLink:
      fs::create_symlink("nowhere", path, ignored);
      return;
    case Odd::LinkLoop:
      // The target is the link's own name, looked up in its own folder, so following it leads back
      // to the link.
      fs::create_symlink(path.filename(), path, ignored);
      return;
    case Odd::Fifo:
      ::mkfifo(path.c_str(), 0644);
      return;
  }
}

}  // namespace

// Removals come last: an attribute in both `changes` and `removals` ends up absent. Removing one
// that `base` lacks does nothing.
Attributes with(Attributes base, const Attributes& changes,
                const std::vector<std::string>& removals) {
  for (const auto& [attribute, content] : changes) base[attribute] = content;
  for (const std::string& attribute : removals) base.erase(attribute);
  return base;
}

// One percent of energy_full is 500000, so 10 percent gives "5000000\n". The newline is added to
// `status` here, so callers pass the bare word.
Attributes laptopBattery(std::string_view status, int percent) {
  return {{"type", "Battery\n"},
          {"status", std::string(status) + "\n"},
          {"energy_now", std::to_string(percent * 500000) + "\n"},
          {"energy_full", "50000000\n"},
          {"energy_full_design", "52000000\n"},
          {"power_now", "7000000\n"},
          {"voltage_now", "11800000\n"},
          {"voltage_min_design", "11100000\n"}};
}

PowerSupplyTree::PowerSupplyTree(fs::path sysfsRoot) : root_(std::move(sysfsRoot)) {
  std::error_code ignored;
  fs::create_directories(classPath(), ignored);
  fs::create_directories(root_ / "devices", ignored);
}

// Goes through the class entry even for a linked supply, unlike folderOf(), because the reader's
// messages name that path.
std::string PowerSupplyTree::attributePath(const std::string& supply,
                                           const std::string& attribute) const {
  return (classPath() / supply / attribute).string();
}

// Says where a supply's attributes really live: the device folder if the class entry is a link,
// else the entry itself. It looks at the disk on each call, so the entry must be in place before
// attributes are written.
fs::path PowerSupplyTree::folderOf(const std::string& supply) const {
  const fs::path entry = classPath() / supply;
  return fs::is_symlink(entry) ? root_ / "devices" / supply : entry;
}

const PowerSupplyTree& PowerSupplyTree::add(const std::string& supply, const Attributes& attributes,
                                            bool asFolder) const {
  std::error_code ignored;
  const fs::path entry = classPath() / supply;
  if (asFolder) {
    fs::create_directory(entry, ignored);
  } else {
    // The device folder comes before the link, so a reader never finds a new entry that leads
    // nowhere.
    fs::create_directories(root_ / "devices" / supply, ignored);
    // The target is resolved from class/power_supply, where two steps up is the root. Being
    // relative, it also holds when `root_` is a relative path.
    fs::create_symlink("../../devices/" + supply, entry, ignored);
  }
  // Only now can set() find the right folder, since folderOf() checks whether the entry is a link.
  for (const auto& [attribute, content] : attributes) set(supply, attribute, content);
  return *this;
}

const PowerSupplyTree& PowerSupplyTree::addMains(const std::string& supply) const {
  return add(supply, {{"type", "Mains\n"}, {"online", "0\n"}});
}

void PowerSupplyTree::addOddEntry(const std::string& supply, Odd odd) const {
  // This link has the form of a real class entry whose device is gone. Unlike the other kinds, it
  // does not replace an entry of the same name: the link is then simply not made.
  if (odd == Odd::DanglingLink) {
    std::error_code ignored;
    fs::create_symlink("../../devices/gone", classPath() / supply, ignored);
    return;
  }
  makeOdd(classPath() / supply, odd);
}

void PowerSupplyTree::set(const std::string& supply, const std::string& attribute,
                          std::string_view content) const {
  const fs::path file = folderOf(supply) / attribute;
  // The new file lies in the same folder, so the rename stays within one file system and swaps the
  // content in one step. It also replaces a FIFO or a link without opening it; over a folder it
  // fails, and the folder stays.
  const fs::path written = file.string() + ".new";
  writeFile(written, content);
  std::error_code ignored;
  fs::rename(written, file, ignored);
}

// Not a single step as set() is: the old file is removed first, so a reader running meanwhile may
// find nothing there.
void PowerSupplyTree::make(const std::string& supply, const std::string& attribute, Odd odd) const {
  makeOdd(folderOf(supply) / attribute, odd);
}

// The class entry goes first, so that no link is left pointing at a removed folder. For a linked
// supply the first call takes only the link; for a plain folder the second finds nothing.
void PowerSupplyTree::removeSupply(const std::string& supply) const {
  std::error_code ignored;
  fs::remove_all(classPath() / supply, ignored);
  fs::remove_all(root_ / "devices" / supply, ignored);
}

// Also recovers from classIsAFile(), since remove_all takes a plain file away as well.
void PowerSupplyTree::clear() const {
  removeClass();
  std::error_code ignored;
  fs::remove_all(root_ / "devices", ignored);
  fs::create_directories(classPath(), ignored);
  fs::create_directories(root_ / "devices", ignored);
}

// Leaves the parent folder class/ in place, which classIsAFile() needs to write its file.
void PowerSupplyTree::removeClass() const {
  std::error_code ignored;
  fs::remove_all(classPath(), ignored);
}

void PowerSupplyTree::classIsAFile() const {
  removeClass();
  writeFile(classPath(), "a file where the folder should be");
}

const std::vector<BatteryChoice>& batteryChoices() {
  // Built on the first call and kept until the program ends, so callers may hold references into
  // it.
  static const std::vector<BatteryChoice> kChoices = {
      {"a receiver's mouse before a Snapdragon laptop",
       {{"hidpp_battery_0", "Device\n"}, {"qcom-battmgr-bat", ""}},
       "qcom-battmgr-bat"},
      {"a game pad before a Rockchip laptop of scope System",
       {{"ps-controller-battery-4c:b9:9b:1a:2b:3c", "Device\n"}, {"rk817-battery", "System\n"}},
       "rk817-battery"},
      {"a laptop before a Bluetooth mouse",
       {{"BAT0", ""}, {"hid-e4:17:d8:0a:1b:2c-battery", "Device\n"}},
       "BAT0"},
      {"a laptop of scope Unknown before a tablet",
       {{"axp20x-battery", "Unknown\n"}, {"wacom_battery_0", "Device\n"}},
       "axp20x-battery"},
      {"a desktop with game pads alone",
       {{"sony_controller_battery_00:19:c1:0a:1b:2c", "Device\n"},
        {"ps-controller-battery-4c:b9:9b:1a:2b:3c", "Device\n"}},
       ""},
      {"a scope that cannot be read counts",
       {{"hidpp_battery_0", "Device\n"},
        {"max170xx_battery", std::string(BatteryChoice::kFifoScope)}},
       "max170xx_battery"},
      {"a scope in lower case counts",
       {{"hidpp_battery_0", "device\n"}, {"sbs-5-000b", ""}},
       "hidpp_battery_0"},
      {"a scope without its newline counts",
       {{"hidpp_battery_0", "Device"}, {"rk817-battery", ""}},
       "hidpp_battery_0"},
      {"a scope with a second line counts",
       {{"hidpp_battery_0", "Device\n\n"}, {"qcom-battmgr-bat", ""}},
       "hidpp_battery_0"},
  };
  return kChoices;
}

// Every supply reports the same charge and status, so only names and scopes tell the choices
// apart.
void layOut(const PowerSupplyTree& tree, const BatteryChoice& choice) {
  tree.clear();
  tree.addMains();
  for (const auto& [name, scope] : choice.supplies) {
    tree.add(name, laptopBattery("Discharging", 10));
    if (scope == BatteryChoice::kFifoScope) {
      tree.make(name, "scope", Odd::Fifo);
    } else if (scope != BatteryChoice::kNoScope) {
      // Written exactly as the table has it, with no newline added, because some choices turn on a
      // missing or doubled one.
      tree.set(name, "scope", scope);
    }
  }
}

}  // namespace battery_watch::testing
